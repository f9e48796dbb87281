// SPDX-License-Identifier: MIT
// The capture relay's sockets: the one its clients send to as if it were
// the daemon's, and one per client address, bound in a private directory
// and connected to the daemon, so that the daemon's answers and events for
// that client come back to the relay on a socket of their own. One epoll
// set watches them all, so a wake-up costs the same however many clients
// there are, and nothing is rebuilt between two.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "sockets.h"

namespace vornctl {

struct result;

// A client address: a socket path, an abstract name, or none (unnamed).
struct unix_address {
	sockaddr_un sa;
	socklen_t len;

	bool operator==(const unix_address &o) const;
	// For people and for interface names: the path, or "@" and the
	// abstract name, or "(unnamed)"; escaped, NUL-ended.
	void name(char *out, size_t size) const;
};

// "PATH" or "@abstract:NAME" as the library takes it: the whole address
// structure, an abstract name padded with zero bytes. False when too long.
bool parse_address(const char *text, unix_address *out);

struct client_link {
	unix_address client;
	int fd;             // bound in the private directory, connected to the daemon
	uint32_t interface; // the capture's interface for this endpoint pair
	unsigned number;    // its file's name in the private directory
};

constexpr int max_links = 128;

// What an event of the set names: the listening socket, the stop
// descriptor, or else a link by its number (never 0).
constexpr uint64_t listen_tag = 0;
constexpr uint64_t stop_tag = UINT64_MAX;

struct relay {
	int listen_fd = -1;
	int watch_fd = -1; // the epoll set
	unix_address daemon{};
	// The daemon's socket as given, its owner checked before every connect
	// (daemon/trust.h): whoever binds the path while the daemon is down
	// would get the clients' commands. A refusal goes into *owner_refusal.
	const char *daemon_text = nullptr;
	bool any_owner = false;
	result *owner_refusal = nullptr;
	bool untrusted = false; // a connect was refused for the socket's owner
	vorn_tools::bound_file listen_file; // to remove; none for an abstract name
	char dir[32] = "";                                    // the private directory, /tmp/vornctl-capture.XXXXXX
	unsigned next_number = 1;
	client_link links[max_links];
	int count = 0;
};

// Whether a --listen of text can be reached by any local user: an abstract
// name, which has no permissions.
bool listen_reaches_any_user(const char *text);

// Binds the listening socket, makes the private directory and the set,
// which watches the listening socket and stop_fd for input; false with the
// reason in err. A daemon socket of an untrusted owner fails it with
// r.untrusted set and the refusal in *r.owner_refusal, err empty.
bool relay_open(relay &r, const char *listen, const char *daemon, int stop_fd, char *err, size_t err_size);

// The link of the client at from, made when it is new (its socket bound,
// connected and watched for input; a daemon not there yet is tried again at
// the first send). Null with errno when no socket could be had. Links of
// clients that are gone make room when the table is full.
client_link *relay_link(relay &r, const unix_address &from, bool *made);

// Whether the set watches the listening socket for input, and the link for
// room to send as well as for input: while the daemon's queue is full, the
// relay waits for room and leaves clients' datagrams in its own queue.
bool relay_watch_listen(const relay &r, bool on);
bool relay_watch_room(const relay &r, const client_link &l, bool on);

// Sends one datagram to the daemon on the link; connects again once when the
// daemon's socket was replaced (a restarted daemon). -1 with errno; EACCES
// with r.untrusted set when the socket's owner is not to be trusted.
ssize_t send_to_daemon(relay &r, client_link &l, const void *p, size_t n);

// Closes link i (which takes it out of the set) and removes its socket file.
void relay_drop(relay &r, int i);

// Closes every socket and removes every file the relay made.
void relay_close(relay &r);

} // namespace vornctl
