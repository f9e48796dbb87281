// SPDX-License-Identifier: MIT
// The exporter's side of the MQTT broker, on libmosquitto without its
// thread: the caller's loop polls socket() (for writing too while
// want_write()), calls readable(), writable() and tick(), and sleeps at
// most timeout_ms(). Notifications wait in a bounded queue until the broker
// acknowledges them; a connection lost takes the unacknowledged ones again
// from the oldest, so that they arrive in order. A lost or refused
// connection is tried again after the back-off's wait.
#pragma once

#include "backoff.h"
#include "message_queue.h"
#include "options.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct mosquitto;

namespace vorn_exporter {

class broker {
public:
	broker(const options &o, FILE *err);
	broker(const broker &) = delete;
	broker &operator=(const broker &) = delete;
	~broker();

	// Reads the password file and sets libmosquitto up; false after one line on err.
	bool init();
	// This device's AL MAC: the topics' <id>; the first call starts connecting.
	void set_device_id(const char *al_mac);

	// The retained document, sent now when connected, else on the next connect.
	void publish_document(const char *json, size_t len);
	// Takes text (malloc'd): one notification for the events topic.
	void queue_notification(char *text, size_t len);

	int socket() const;
	bool want_write() const;
	void readable();
	void writable();
	void tick(); // keepalive, the reconnection's deadline, a connection lost
	int timeout_ms() const;

	// On a clean exit: the offline status, sent and acknowledged (within a
	// bounded wait), then a disconnect that the broker takes without the will.
	void shut_down();

	bool connected() const { return state_ == state::connected; }
	uint64_t dropped() const { return queue_.dropped(); }
	size_t queued() const { return queue_.size(); }

	// libmosquitto's callbacks land here.
	void on_connect(int rc);
	void on_disconnect(int rc);
	void on_publish(int mid);

private:
	enum class state { no_id, waiting, connecting, connected };

	const options &o_;
	FILE *err_;
	mosquitto *m_ = nullptr;
	bool library_ready_ = false;
	state state_ = state::no_id;
	bool lost_ = false;
	char lost_reason_[160] = "";
	char said_[160] = ""; // the last failure said on err, so that it is said once
	char password_[256] = "";
	char client_id_[64] = "";
	char topic_document_[512] = "";
	char topic_events_[512] = "";
	char topic_status_[512] = "";
	char *document_ = nullptr; // the last document, for the next connect
	size_t document_len_ = 0;
	message_queue queue_;
	size_t handed_ = 0; // messages from the oldest handed to libmosquitto
	uint64_t status_dropped_ = 0;
	int exit_mid_ = 0;
	bool exit_acked_ = false;
	backoff backoff_;
	int64_t reconnect_at_ = 0;
	int64_t misc_at_ = 0;
	int64_t connack_by_ = 0; // a connection not accepted by then is given up

	void connect();
	void fail(const char *reason);
	void tear_down();
	void status(const char *state);
	void flush();
	void log(const char *what);
};

} // namespace vorn_exporter
