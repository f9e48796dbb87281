// The capture relay's sockets: the one its clients send to as if it were
// the daemon's, and one per client address, bound in a private directory
// and connected to the daemon, so that the daemon's answers and events for
// that client come back to the relay on a socket of their own.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace vornctl {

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

struct relay {
	int listen_fd = -1;
	unix_address daemon{};
	char listen_file[sizeof(sockaddr_un::sun_path)] = ""; // to remove; empty for an abstract name
	char dir[32] = "";                                    // the private directory, /tmp/vornctl-capture.XXXXXX
	unsigned next_number = 1;
	client_link links[max_links];
	int count = 0;
};

// Binds the listening socket and makes the private directory; false with
// the reason in err.
bool relay_open(relay &r, const char *listen, const char *daemon, char *err, size_t err_size);

// The link of the client at from, made when it is new (its socket bound and
// connected; a daemon not there yet is tried again at the first send). Null
// with errno when no socket could be had. Links of clients that are gone
// make room when the table is full.
client_link *relay_link(relay &r, const unix_address &from, bool *made);

// Sends one datagram to the daemon on the link; connects again once when the
// daemon's socket was replaced (a restarted daemon). -1 with errno.
ssize_t send_to_daemon(const relay &r, client_link &l, const void *p, size_t n);

// Closes link i and removes its socket file.
void relay_drop(relay &r, int i);

// Closes every socket and removes every file the relay made.
void relay_close(relay &r);

} // namespace vornctl
