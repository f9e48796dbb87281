// SPDX-License-Identifier: MIT
#include "capture/relay.h"

#include "daemon/trust.h"

#include "bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr char abstract_prefix[] = "@abstract:";
constexpr size_t path_room = sizeof(sockaddr_un::sun_path);
// The library binds and connects with the whole structure; so does the
// relay, so that an abstract name means the same to both.
constexpr socklen_t full_length = sizeof(sockaddr_un);

const sockaddr *as_sockaddr(const unix_address &a)
{
	return reinterpret_cast<const sockaddr *>(&a.sa);
}

void set_error(char *err, size_t size, const char *what, const char *name)
{
	snprintf(err, size, "%s %s: %s", what, name, strerror(errno));
}

int datagram_socket()
{
	return socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// A socket that connects to a there no longer is: the client went away.
bool client_gone(const unix_address &a)
{
	if (a.len <= sizeof(sa_family_t))
		return false;
	const int fd = datagram_socket();
	if (fd < 0)
		return false;
	const bool gone = connect(fd, as_sockaddr(a), a.len) != 0 && (errno == ECONNREFUSED || errno == ENOENT);
	close(fd);
	return gone;
}

void link_path(const relay &r, unsigned number, char *out)
{
	snprintf(out, path_room, "%s/%u", r.dir, number);
}

// Whether the daemon's socket may be sent to now; once not, never again.
bool daemon_trusted(relay &r)
{
	r.untrusted = r.untrusted || !socket_owner_trusted(*r.owner_refusal, r.daemon_text, r.any_owner);
	return !r.untrusted;
}

// Connects fd to the daemon once its socket's owner is trusted.
bool connect_daemon(relay &r, int fd)
{
	if (!daemon_trusted(r)) {
		errno = EACCES;
		return false;
	}
	return connect(fd, as_sockaddr(r.daemon), r.daemon.len) == 0;
}

bool bind_link(relay &r, client_link &l)
{
	unix_address own{};
	own.sa.sun_family = AF_UNIX;
	link_path(r, l.number, own.sa.sun_path);
	l.fd = datagram_socket();
	if (l.fd < 0)
		return false;
	if (bind(l.fd, as_sockaddr(own), full_length) != 0) {
		const int saved = errno;
		close(l.fd);
		errno = saved;
		return false;
	}
	connect_daemon(r, l.fd); // a daemon not there yet, or refused: tried again at the send
	return true;
}

bool watch(const relay &r, int op, int fd, uint32_t events, uint64_t tag)
{
	epoll_event e{};
	e.events = events;
	e.data.u64 = tag;
	return epoll_ctl(r.watch_fd, op, fd, &e) == 0;
}

} // namespace

bool unix_address::operator==(const unix_address &o) const
{
	return len == o.len && memcmp(&sa, &o.sa, len) == 0;
}

void unix_address::name(char *out, size_t size) const
{
	const size_t n = len > sizeof(sa_family_t) ? len - sizeof(sa_family_t) : 0;
	char raw[path_room + 1];
	size_t raw_len;
	if (n == 0) {
		snprintf(out, size, "(unnamed)");
		return;
	}
	if (sa.sun_path[0] == '\0') {
		raw[0] = '@';
		raw_len = 1 + strnlen(sa.sun_path + 1, n - 1);
		memcpy(raw + 1, sa.sun_path + 1, raw_len - 1);
	} else {
		raw_len = strnlen(sa.sun_path, n);
		memcpy(raw, sa.sun_path, raw_len);
	}
	char escaped[4 * sizeof raw + 1];
	vorn_tools::escape_bytes(escaped, raw, raw_len);
	snprintf(out, size, "%s", escaped);
}

bool parse_address(const char *text, unix_address *out)
{
	*out = {};
	out->sa.sun_family = AF_UNIX;
	out->len = full_length;
	const size_t n = strlen(text);
	if (strncmp(text, abstract_prefix, sizeof abstract_prefix - 1) == 0) {
		const size_t name_len = n - (sizeof abstract_prefix - 1);
		if (name_len > path_room - 2)
			return false;
		memcpy(out->sa.sun_path + 1, text + sizeof abstract_prefix - 1, name_len);
		return true;
	}
	if (n == 0 || n >= path_room)
		return false;
	memcpy(out->sa.sun_path, text, n);
	return true;
}

bool listen_reaches_any_user(const char *text)
{
	return strncmp(text, abstract_prefix, sizeof abstract_prefix - 1) == 0;
}

bool relay_open(relay &r, const char *listen, const char *daemon, int stop_fd, char *err, size_t err_size)
{
	unix_address own;
	err[0] = '\0';
	if (!parse_address(listen, &own) || !parse_address(daemon, &r.daemon)) {
		snprintf(err, err_size, "a socket is a path of at most 107 characters or @abstract:NAME of at most 106");
		return false;
	}
	if (own == r.daemon) {
		snprintf(err, err_size, "--listen and --daemon name the same socket");
		return false;
	}
	r.daemon_text = daemon;
	if (!daemon_trusted(r))
		return false;
	r.listen_fd = datagram_socket();
	if (r.listen_fd < 0 || bind(r.listen_fd, as_sockaddr(own), full_length) != 0) {
		set_error(err, err_size, "cannot listen at", listen);
		return false;
	}
	if (own.sa.sun_path[0] != '\0')
		vorn_tools::note_bound_file(listen, &r.listen_file);
	snprintf(r.dir, sizeof r.dir, "/tmp/vornctl-capture.XXXXXX");
	if (mkdtemp(r.dir) == nullptr) {
		set_error(err, err_size, "cannot make a private directory like", r.dir);
		r.dir[0] = '\0';
		return false;
	}
	r.watch_fd = epoll_create1(EPOLL_CLOEXEC);
	if (r.watch_fd < 0 || !watch(r, EPOLL_CTL_ADD, stop_fd, EPOLLIN, stop_tag) || !relay_watch_listen(r, true)) {
		snprintf(err, err_size, "cannot watch the sockets: %s", strerror(errno));
		return false;
	}
	return true;
}

client_link *relay_link(relay &r, const unix_address &from, bool *made)
{
	*made = false;
	for (int i = 0; i < r.count; i++)
		if (r.links[i].client == from)
			return &r.links[i];
	for (int i = r.count - 1; i >= 0 && r.count == max_links; i--)
		if (client_gone(r.links[i].client))
			relay_drop(r, i);
	if (r.count == max_links) {
		errno = EMFILE;
		return nullptr;
	}
	client_link &l = r.links[r.count];
	l.client = from;
	l.number = r.next_number++;
	if (!bind_link(r, l))
		return nullptr;
	r.count++;
	if (!watch(r, EPOLL_CTL_ADD, l.fd, EPOLLIN, l.number)) {
		const int saved = errno;
		relay_drop(r, r.count - 1);
		errno = saved;
		return nullptr;
	}
	*made = true;
	return &l;
}

bool relay_watch_listen(const relay &r, bool on)
{
	// Taken out rather than left with no events: an error would still wake the loop.
	return on ? watch(r, EPOLL_CTL_ADD, r.listen_fd, EPOLLIN, listen_tag)
		  : watch(r, EPOLL_CTL_DEL, r.listen_fd, 0, listen_tag);
}

bool relay_watch_room(const relay &r, const client_link &l, bool on)
{
	return watch(r, EPOLL_CTL_MOD, l.fd, on ? EPOLLIN | EPOLLOUT : EPOLLIN, l.number);
}

ssize_t send_to_daemon(relay &r, client_link &l, const void *p, size_t n)
{
	ssize_t sent = send(l.fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
	if (sent < 0 && (errno == ECONNREFUSED || errno == ENOTCONN || errno == ENOENT || errno == ECONNRESET) &&
	    connect_daemon(r, l.fd))
		sent = send(l.fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
	return sent;
}

void relay_drop(relay &r, int i)
{
	char path[path_room];
	link_path(r, r.links[i].number, path);
	close(r.links[i].fd);
	unlink(path);
	r.links[i] = r.links[--r.count];
}

void relay_close(relay &r)
{
	while (r.count > 0)
		relay_drop(r, r.count - 1);
	if (r.listen_fd >= 0)
		close(r.listen_fd);
	if (r.watch_fd >= 0)
		close(r.watch_fd);
	r.listen_fd = r.watch_fd = -1;
	vorn_tools::remove_bound_file(&r.listen_file);
	if (r.dir[0] != '\0')
		rmdir(r.dir);
	r.dir[0] = '\0';
}

} // namespace vornctl
