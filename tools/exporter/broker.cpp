// SPDX-License-Identifier: MIT
#include "broker.h"

#include "clock.h"
#include "dataelements.h"

#include <errno.h>
#include <mosquitto.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>

namespace vorn_exporter {

namespace {

// Messages handed to libmosquitto at a time: its own default of in-flight messages.
constexpr size_t window = 20;
constexpr int misc_every_ms = 1000;
constexpr int exit_wait_ms = 2000;

broker *of(void *obj)
{
	return static_cast<broker *>(obj);
}

void connect_cb(mosquitto *, void *obj, int rc)
{
	of(obj)->on_connect(rc);
}

void disconnect_cb(mosquitto *, void *obj, int rc)
{
	of(obj)->on_disconnect(rc);
}

void publish_cb(mosquitto *, void *obj, int mid)
{
	of(obj)->on_publish(mid);
}

// libmosquitto's reason for rc, with the system's for an errno.
const char *reason_of(int rc)
{
	// For MOSQ_ERR_ERRNO the text comes from errno, so this has to run straight after the call
	// that failed.
	return rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc);
}

// Reads the first line of path, without its line end; false after saying why.
bool read_password(const char *path, char *out, size_t size, FILE *err)
{
	FILE *f = fopen(path, "re");
	if (f == nullptr) {
		fprintf(err, "vorn-exporter: --mqtt-password-file %s: %s\n", path, strerror(errno));
		return false;
	}
	const bool got = fgets(out, static_cast<int>(size), f) != nullptr;
	fclose(f);
	if (!got) {
		fprintf(err, "vorn-exporter: --mqtt-password-file %s: empty\n", path);
		return false;
	}
	// Cuts at the first CR or LF, so "secret\r\n" gives "secret"; a line without an end stays
	// whole.
	out[strcspn(out, "\r\n")] = '\0';
	return true;
}

} // namespace

broker::broker(const options &o, FILE *err) : o_(o), err_(err), queue_(static_cast<size_t>(o.queue)) {}

broker::~broker()
{
	// The handle goes before the library is cleaned up, and the cleanup runs only when init() got
	// the library started.
	if (m_ != nullptr)
		mosquitto_destroy(m_);
	free(document_);
	explicit_bzero(password_, sizeof password_);
	if (library_ready_)
		mosquitto_lib_cleanup();
}

bool broker::init()
{
	if (o_.mqtt_password_file != nullptr &&
	    !read_password(o_.mqtt_password_file, password_, sizeof password_, err_))
		return false;
	library_ready_ = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
	if (!library_ready_)
		fprintf(err_, "vorn-exporter: libmosquitto cannot start\n");
	return library_ready_;
}

void broker::log(const char *what)
{
	if (o_.verbose)
		fprintf(err_, "vorn-exporter: broker %s:%d: %s\n", o_.mqtt_host, o_.mqtt_port, what);
}

void broker::set_device_id(const char *al_mac)
{
	// connect() leaves no_id and nothing sets it again, so the first id holds for the broker's
	// life and later calls do nothing.
	if (state_ != state::no_id)
		return;
	char id[32];
	size_t n = 0;
	// The client id drops the colons that the topics keep: 02:00:00:00:00:01 gives
	// vorn-exporter-020000000001. The n + 1 leaves room for the end byte.
	for (const char *p = al_mac; *p != '\0' && n + 1 < sizeof id; p++)
		if (*p != ':')
			id[n++] = *p;
	id[n] = '\0';
	snprintf(client_id_, sizeof client_id_, "vorn-exporter-%s", id);
	snprintf(topic_document_, sizeof topic_document_, "%s/%s/dataelements", o_.topic_prefix, al_mac);
	snprintf(topic_events_, sizeof topic_events_, "%s/%s/events", o_.topic_prefix, al_mac);
	snprintf(topic_status_, sizeof topic_status_, "%s/%s/status", o_.topic_prefix, al_mac);
	connect();
}

// Only marks the connection as lost; tick() tears it down, since this may run inside a
// libmosquitto callback while the handle is in use. The first reason wins, so a refusal noted by
// on_connect() is not replaced by a disconnect that follows it.
void broker::fail(const char *reason)
{
	if (!lost_)
		snprintf(lost_reason_, sizeof lost_reason_, "%s", reason);
	lost_ = true;
}

// The status object; since is now (for the will: the connection's start).
void broker::status(const char *state)
{
	char stamp[vorn_de::time_stamp_size];
	vorn_de::time_stamp(real_now(), stamp);
	char payload[160];
	const int n = snprintf(payload, sizeof payload, "{\"state\":\"%s\",\"dropped\":%llu,\"since\":\"%s\"}", state,
			       static_cast<unsigned long long>(queue_.dropped()), stamp);
	if (m_ == nullptr)
		return;
	// Until the connection stands, the object becomes the will, which libmosquitto needs before it
	// connects; after that it is published. Both are QoS 1 and retained.
	if (state_ != state::connected) {
		mosquitto_will_set(m_, topic_status_, n, payload, 1, true);
		return;
	}
	int mid = 0;
	mosquitto_publish(m_, &mid, topic_status_, n, payload, 1, true);
	status_dropped_ = queue_.dropped();
	if (strcmp(state, "offline") == 0)
		exit_mid_ = mid;
}

// A failure in here only sets lost_; the next tick() destroys the handle and sets the wait.
void broker::connect()
{
	state_ = state::connecting;
	lost_ = false;
	m_ = mosquitto_new(client_id_, true, this);
	if (m_ == nullptr) {
		fail(strerror(errno));
		return;
	}
	mosquitto_connect_callback_set(m_, connect_cb);
	mosquitto_disconnect_callback_set(m_, disconnect_cb);
	mosquitto_publish_callback_set(m_, publish_cb);
	status("offline"); // the will
	int rc = MOSQ_ERR_SUCCESS;
	if (o_.mqtt_cafile != nullptr)
		rc = mosquitto_tls_set(m_, o_.mqtt_cafile, nullptr, o_.mqtt_certfile, o_.mqtt_keyfile, nullptr);
	if (rc == MOSQ_ERR_SUCCESS && o_.mqtt_username != nullptr)
		rc = mosquitto_username_pw_set(m_, o_.mqtt_username, o_.mqtt_password_file != nullptr ? password_ : nullptr);
	if (rc == MOSQ_ERR_SUCCESS)
		rc = mosquitto_connect_async(m_, o_.mqtt_host, o_.mqtt_port, o_.mqtt_keepalive_s);
	if (rc != MOSQ_ERR_SUCCESS)
		fail(reason_of(rc));
	misc_at_ = now_ms() + misc_every_ms;
	// A broker that never answers (a packet filter that drops, a stalled
	// TLS handshake) would hold the connection attempt for good.
	connack_by_ = now_ms() + static_cast<int64_t>(o_.mqtt_keepalive_s) * 1000;
	log("connecting");
}

void broker::tear_down()
{
	if (m_ != nullptr)
		mosquitto_destroy(m_);
	m_ = nullptr;
	// What the broker did not acknowledge goes again, in order, on the next connection.
	for (size_t i = 0; i < queue_.size(); i++)
		queue_.at(i).mid = 0;
	// With no message counted as handed, flush() starts again from the oldest after the next
	// connect.
	handed_ = 0;
	state_ = state::waiting;
	lost_ = false;
	// A repeated reason is said only in verbose mode. on_connect() empties said_, so the same
	// failure after a good connection is printed again.
	if (strcmp(said_, lost_reason_) != 0) {
		fprintf(err_, "vorn-exporter: broker %s:%d: %s\n", o_.mqtt_host, o_.mqtt_port, lost_reason_);
		snprintf(said_, sizeof said_, "%s", lost_reason_);
	} else {
		log(lost_reason_);
	}
	const unsigned wait = backoff_.next_wait_ms(system_random, nullptr);
	reconnect_at_ = now_ms() + wait;
	if (o_.verbose)
		fprintf(err_, "vorn-exporter: broker %s:%d: trying again in %u ms\n", o_.mqtt_host, o_.mqtt_port, wait);
}

void broker::on_connect(int rc)
{
	if (rc != 0) {
		char reason[160];
		snprintf(reason, sizeof reason, "the broker refused the connection: %s", mosquitto_connack_string(rc));
		fail(reason);
		return;
	}
	// The state comes first: in any other state status() would set a will and flush() would send
	// nothing.
	state_ = state::connected;
	backoff_.reset();
	said_[0] = '\0';
	log("connected");
	status("online");
	if (document_ != nullptr)
		mosquitto_publish(m_, nullptr, topic_document_, static_cast<int>(document_len_), document_, 1, true);
	flush();
}

void broker::on_disconnect(int rc)
{
	fail(rc == 0 ? "disconnected" : "the connection was lost");
}

void broker::on_publish(int mid)
{
	if (mid == exit_mid_ && mid != 0)
		exit_acked_ = true;
	// Acknowledgements may come out of order, but only the front can be popped. With mids 5, 6 and
	// 7 handed, 6 is just marked; when 5 follows, both go and handed_ falls from 3 to 1.
	for (size_t i = 0; i < handed_; i++) {
		if (queue_.at(i).mid == mid) {
			queue_.at(i).acked = true;
			break;
		}
	}
	while (handed_ > 0 && queue_.at(0).acked) {
		queue_.pop();
		handed_--;
	}
}

// Handed messages stay at the front until acknowledged, so at(handed_) is the oldest one not yet
// handed over. Places that on_publish() frees are filled by the next tick() or notification.
void broker::flush()
{
	while (state_ == state::connected && handed_ < window && handed_ < queue_.size()) {
		message &msg = queue_.at(handed_);
		const int rc = mosquitto_publish(m_, &msg.mid, topic_events_, static_cast<int>(msg.len), msg.text, 1, false);
		if (rc != MOSQ_ERR_SUCCESS) {
			msg.mid = 0;
			fail(reason_of(rc));
			return;
		}
		handed_++;
	}
}

void broker::publish_document(const char *json, size_t len)
{
	char *copy = static_cast<char *>(malloc(len + 1));
	if (copy == nullptr)
		return;
	// Copies the end byte too, so json[len] has to be readable. When malloc() fails above, the
	// previous document stays.
	memcpy(copy, json, len + 1);
	free(document_);
	document_ = copy;
	document_len_ = len;
	if (state_ == state::connected)
		mosquitto_publish(m_, nullptr, topic_document_, static_cast<int>(len), document_, 1, true);
}

void broker::queue_notification(char *text, size_t len)
{
	// handed_ counts from the front and has to shrink with it. With 20 handed and the front
	// dropped, 19 remain at indexes 0 to 18; without this, flush() would pass over the message now
	// at 19.
	if (queue_.size() == static_cast<size_t>(o_.queue) && handed_ > 0)
		handed_--; // the oldest goes, handed or not
	queue_.push(text, len);
	flush();
}

int broker::socket() const
{
	// After a loss the caller gets -1 and stops polling the dead connection.
	return m_ != nullptr && !lost_ ? mosquitto_socket(m_) : -1;
}

bool broker::want_write() const
{
	return m_ != nullptr && mosquitto_want_write(m_);
}

void broker::readable()
{
	if (m_ == nullptr || lost_)
		return;
	const int rc = mosquitto_loop_read(m_, 1);
	if (rc != MOSQ_ERR_SUCCESS)
		fail(reason_of(rc));
}

void broker::writable()
{
	if (m_ == nullptr || lost_)
		return;
	const int rc = mosquitto_loop_write(m_, 1);
	if (rc != MOSQ_ERR_SUCCESS)
		fail(reason_of(rc));
}

// The order matters: a connect() that fails at once, or a failure in the steps after it, reaches
// tear_down() in this same call, so the back-off wait starts without delay.
void broker::tick()
{
	const int64_t now = now_ms();
	if (state_ == state::waiting && now >= reconnect_at_)
		connect();
	if (m_ != nullptr && !lost_ && now >= misc_at_) {
		const int rc = mosquitto_loop_misc(m_);
		if (rc != MOSQ_ERR_SUCCESS)
			fail(reason_of(rc));
		misc_at_ = now + misc_every_ms;
	}
	if (state_ == state::connecting && !lost_ && now >= connack_by_)
		fail("no answer from the broker within the keepalive");
	if (state_ == state::connected && !lost_) {
		if (queue_.dropped() != status_dropped_)
			status("online");
		flush();
	}
	if (lost_)
		tear_down();
}

// A result of -1 means no deadline. connack_by_ needs none of its own: misc_at_ is at most a
// second ahead, and tick() checks both.
int broker::timeout_ms() const
{
	const int64_t now = now_ms();
	int64_t at = -1;
	if (state_ == state::waiting)
		at = reconnect_at_;
	else if (m_ != nullptr)
		at = misc_at_;
	if (at < 0)
		return -1;
	return at <= now ? 0 : static_cast<int>(at - now);
}

// Runs a small poll loop of its own, which ends when the offline status is acknowledged, when the
// connection is lost or after 2000 ms.
void broker::shut_down()
{
	if (state_ != state::connected || lost_)
		return;
	status("offline");
	const int64_t give_up = now_ms() + exit_wait_ms;
	while (!exit_acked_ && !lost_ && now_ms() < give_up) {
		struct pollfd p = {mosquitto_socket(m_), static_cast<short>(POLLIN | (want_write() ? POLLOUT : 0)), 0};
		if (poll(&p, 1, static_cast<int>(give_up - now_ms())) < 0 && errno != EINTR)
			break;
		if (p.revents & POLLOUT)
			writable();
		if (p.revents & (POLLIN | POLLHUP | POLLERR))
			readable();
	}
	mosquitto_disconnect(m_);
	mosquitto_loop_write(m_, 1);
}

} // namespace vorn_exporter
