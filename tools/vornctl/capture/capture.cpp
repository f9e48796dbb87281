// SPDX-License-Identifier: MIT
// `capture`: a relay between clients and the daemon that records every
// datagram both ways, as pcapng for Wireshark or as lines for people.
// Clients send to the relay's socket as if it were the daemon's; each
// client address gets a socket of the relay's own toward the daemon, so
// answers and events find their way back. A daemon whose queue is full
// makes the relay stop reading its own socket, so that clients see a full
// queue as they would at the daemon's. Each wake-up takes one datagram
// from each socket that has one and waits again: a socket with more is
// still ready then, and no receive is spent only to learn that one is empty.
#include "handlers/handlers.h"

#include "cleanup.h"
#include "daemon/daemon.h"
#include "output/events.h"
#include "daemon/loop.h"
#include "output/output.h"
#include "capture/pcapng.h"
#include "capture/relay.h"

#include "bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

namespace vornctl {

namespace {

// The largest datagram carried whole; a longer one is cut, and the capture
// says how long it was.
constexpr size_t datagram_room = 64 * 1024;
// Buffered blocks reach the file at most this long after the first of them,
// however busy the relay is, so that a reader of a running capture sees each
// exchange.
constexpr int flush_after_ms = 50;
constexpr size_t shown_bytes = 200;
constexpr char redacted[] = " [redacted]";

// One relay per process: the datagram buffers live here, not on the stack.
unsigned char to_daemon[datagram_room];
unsigned char to_client[datagram_room];
unsigned char marked[datagram_room + sizeof redacted];

struct capture {
	explicit capture(invocation &i) : inv(i) {}
	invocation &inv;
	relay r;
	pcapng_writer *file = nullptr; // null: lines on stdout
	int64_t pending_since_ms = 0;  // when the file's oldest buffered block was added
	const char *redact = nullptr;  // comma-separated command words
	long count = -1;               // stop after this many datagrams; -1 never
	int64_t deadline_ms = 0;       // on the monotonic clock; 0 none
	int stop_fd = -1;
	size_t held_len = 0; // of the datagram in to_daemon
	unsigned held_link = 0; // the link whose daemon was full; 0 none
	long datagrams = 0, commands = 0, answers = 0, events = 0, clients = 0, lost = 0, cut = 0;
	bool write_failed = false;
	int watch_error = 0; // errno of a change to the set that failed
};

// failed: a write of the output; broken: the relay's own waiting;
// untrusted: the daemon's socket now belongs to a user not to be trusted.
enum class outcome { going, stopped, counted, timed_out, failed, broken, untrusted };

// 64 bits: --duration reaches a year, which 32-bit milliseconds (vorn::now_ms)
// do not.
int64_t now_ms()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

uint64_t now_ns()
{
	struct timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// The command word of a datagram that --redact names: its length, else 0.
size_t redacted_word(const capture &c, const unsigned char *p, size_t n)
{
	for (const char *w = c.redact; w != nullptr && *w != '\0';) {
		const char *comma = strchr(w, ',');
		const size_t len = comma != nullptr ? static_cast<size_t>(comma - w) : strlen(w);
		if (len > 0 && n > len && memcmp(p, w, len) == 0 && p[len] == ' ')
			return len;
		w = comma != nullptr ? comma + 1 : nullptr;
	}
	return 0;
}

enum class kind { command, answer, event };

kind kind_of(direction dir, const unsigned char *p, size_t n)
{
	if (dir == direction::outbound)
		return kind::command;
	return n > 0 && p[0] == '<' ? kind::event : kind::answer;
}

void print_line(capture &c, const client_link &l, direction dir, const unsigned char *p, size_t n)
{
	static constexpr const char *kind_names[] = {"command", "answer", "event"};
	char time[40], client[4 * sizeof(sockaddr_un::sun_path) + 1], text[4 * shown_bytes + 4];
	timestamp_now(time, sizeof time);
	l.client.name(client, sizeof client);
	const size_t len = vorn_tools::escape_bytes(text, p, n > shown_bytes ? shown_bytes : n);
	if (n > shown_bytes)
		memcpy(text + len, "...", 4);
	if (c.inv.json) {
		json_object *o = json_object_new_object();
		json_object_object_add(o, "time", json_object_new_string(time));
		json_object_object_add(o, "client", json_object_new_string(client));
		json_object_object_add(o, "kind",
				       json_object_new_string(kind_names[static_cast<int>(kind_of(dir, p, n))]));
		json_object_object_add(o, "length", json_object_new_int64(static_cast<int64_t>(n)));
		json_object_object_add(o, "bytes", json_object_new_string(text));
		print_json_line(o);
		json_object_put(o);
	} else {
		printf("%s %s %s %s\n", time, client, dir == direction::outbound ? ">" : "<", text);
	}
	c.write_failed = c.write_failed || ferror(stdout);
}

// Records one datagram of orig bytes, of which n are in p.
void record(capture &c, const client_link &l, direction dir, const unsigned char *p, size_t n, size_t orig)
{
	c.datagrams++;
	const kind k = kind_of(dir, p, n);
	(k == kind::command ? c.commands : k == kind::event ? c.events : c.answers)++;
	c.cut += orig > n;
	const size_t word = dir == direction::outbound ? redacted_word(c, p, n) : 0;
	if (word > 0) {
		memcpy(marked, p, word);
		memcpy(marked + word, redacted, sizeof redacted - 1);
		p = marked;
		n = orig = word + sizeof redacted - 1;
	}
	if (c.file == nullptr) {
		print_line(c, l, dir, p, n);
		return;
	}
	if (!c.file->pending())
		c.pending_since_ms = now_ms();
	if (!c.file->add_packet(l.interface, now_ns(), dir, p, n, orig))
		c.write_failed = true;
}

// A new endpoint pair: its interface in the file.
bool name_link(capture &c, client_link &l)
{
	c.clients++;
	char client[4 * sizeof(sockaddr_un::sun_path) + 1], daemon[sizeof client];
	char name[2 * sizeof client + 8];
	l.client.name(client, sizeof client);
	c.r.daemon.name(daemon, sizeof daemon);
	snprintf(name, sizeof name, "%s <-> %s", client, daemon);
	l.interface = 0;
	return c.file == nullptr || c.file->add_interface(name, &l.interface);
}

client_link *find_link(capture &c, unsigned number)
{
	for (int i = 0; i < c.r.count; i++)
		if (c.r.links[i].number == number)
			return &c.r.links[i];
	return nullptr;
}

bool counted(const capture &c)
{
	return c.count > 0 && c.datagrams >= c.count;
}

// How much of a datagram of n bytes (MSG_TRUNC's length) a buffer kept.
size_t kept_of(ssize_t n)
{
	return static_cast<size_t>(n) < datagram_room ? static_cast<size_t>(n) : datagram_room;
}

// A change to the set that failed ends the capture: the relay would wait on
// the wrong sockets.
void watched(capture &c, bool ok)
{
	if (!ok && c.watch_error == 0)
		c.watch_error = errno;
}

// While the daemon's queue is full, the datagram in to_daemon waits for
// room on its link, and the relay leaves its clients' datagrams in its own
// queue.
void hold(capture &c, const client_link &l)
{
	if (c.held_link == l.number)
		return;
	c.held_link = l.number;
	watched(c, relay_watch_room(c.r, l, true) && relay_watch_listen(c.r, false));
}

// The datagram in to_daemon went on or never will; l is its link, null
// when that has gone.
void release(capture &c, const client_link *l)
{
	c.held_len = 0;
	if (c.held_link == 0)
		return;
	c.held_link = 0;
	watched(c, (l == nullptr || relay_watch_room(c.r, *l, false)) && relay_watch_listen(c.r, true));
}

// Closes the link of a client that has gone; a datagram held for it is lost.
void drop_link(capture &c, client_link &l)
{
	if (l.number == c.held_link) {
		c.lost++;
		release(c, nullptr);
	}
	relay_drop(c.r, static_cast<int>(&l - c.r.links));
}

// Hands the datagram in to_daemon on; a full daemon queue holds it.
void forward_to_daemon(capture &c, client_link &l)
{
	if (send_to_daemon(c.r, l, to_daemon, c.held_len) >= 0) {
		release(c, &l);
	} else if (errno == EAGAIN || errno == EWOULDBLOCK) {
		hold(c, l);
	} else {
		c.lost++; // no daemon at its socket: the client's wait runs out, as it would
		release(c, &l);
	}
}

void take_from_clients(capture &c)
{
	unix_address from{};
	from.len = sizeof from.sa;
	const ssize_t n = recvfrom(c.r.listen_fd, to_daemon, sizeof to_daemon, MSG_TRUNC,
				   reinterpret_cast<sockaddr *>(&from.sa), &from.len);
	if (n < 0)
		return;
	bool made;
	client_link *l = relay_link(c.r, from, &made);
	if (l == nullptr || (made && !name_link(c, *l))) {
		c.lost++;
		return;
	}
	c.held_len = kept_of(n);
	record(c, *l, direction::outbound, to_daemon, c.held_len, static_cast<size_t>(n));
	forward_to_daemon(c, *l);
}

// One datagram of the daemon's for the link's client. False when the client
// has gone, and its link with it.
bool take_from_daemon(capture &c, client_link &l)
{
	const ssize_t n = recv(l.fd, to_client, sizeof to_client, MSG_TRUNC);
	if (n < 0)
		return true;
	const size_t kept = kept_of(n);
	record(c, l, direction::inbound, to_client, kept, static_cast<size_t>(n));
	if (sendto(c.r.listen_fd, to_client, kept, MSG_DONTWAIT | MSG_NOSIGNAL,
		   reinterpret_cast<const sockaddr *>(&l.client.sa), l.client.len) >= 0)
		return true;
	c.lost++;
	if (errno != ECONNREFUSED && errno != ENOENT && errno != ENOTDIR)
		return true;
	drop_link(c, l);
	return false;
}

// What the set said of link number; a link dropped earlier in the same
// wake-up is no longer found.
void serve_link(capture &c, unsigned number, uint32_t events)
{
	client_link *l = find_link(c, number);
	if (l == nullptr)
		return;
	// A receive takes a pending error too.
	if ((events & (EPOLLIN | EPOLLERR)) && !counted(c) && !take_from_daemon(c, *l))
		return;
	if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) && number == c.held_link)
		forward_to_daemon(c, *l);
}

bool flush_due(const capture &c, int64_t now)
{
	return c.file != nullptr && c.file->pending() && now - c.pending_since_ms >= flush_after_ms;
}

int wait_timeout(const capture &c)
{
	const int64_t now = now_ms();
	int ms = -1;
	if (c.file != nullptr && c.file->pending())
		ms = flush_due(c, now) ? 0 : static_cast<int>(c.pending_since_ms + flush_after_ms - now);
	if (c.deadline_ms > 0) {
		const int64_t left = c.deadline_ms - now;
		if (left <= 0)
			return 0;
		// An int holds 24.8 days of milliseconds, --duration 366 days: a
		// longer wait is cut, never wrapped to a negative one (no end).
		if (ms < 0 || left < ms)
			ms = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
	}
	return ms;
}

outcome serve_once(capture &c)
{
	epoll_event ready[2 + max_links];
	const int n = epoll_wait(c.r.watch_fd, ready, 2 + max_links, wait_timeout(c));
	if (n < 0)
		return errno == EINTR ? outcome::going : outcome::broken;
	bool clients_waiting = false;
	for (int i = 0; i < n; i++) {
		if (ready[i].data.u64 == stop_tag)
			return outcome::stopped;
		clients_waiting = clients_waiting || ready[i].data.u64 == listen_tag;
	}
	const int64_t now = now_ms();
	if (c.deadline_ms > 0 && now >= c.deadline_ms)
		return outcome::timed_out;
	if (flush_due(c, now) && !c.file->flush())
		c.write_failed = true;
	for (int i = 0; i < n; i++)
		if (ready[i].data.u64 != listen_tag)
			serve_link(c, static_cast<unsigned>(ready[i].data.u64), ready[i].events);
	if (clients_waiting && c.held_link == 0 && !counted(c))
		take_from_clients(c);
	if (c.r.untrusted)
		return outcome::untrusted;
	if (c.watch_error != 0) {
		errno = c.watch_error;
		return outcome::broken;
	}
	if (c.write_failed)
		return outcome::failed;
	return counted(c) ? outcome::counted : outcome::going;
}

// Where the pcapng goes: standard output, never a terminal (the bytes are
// binary and the daemon's), or a file made new, so that neither a link
// planted at the path nor a file that another user made and can read
// receives the capture. Its descriptor, or -1 with r's error set.
int open_output(result &r, const char *path)
{
	if (strcmp(path, "-") == 0) {
		if (isatty(STDOUT_FILENO) != 1)
			return STDOUT_FILENO;
		fail(r, exit_failed,
		     "capture: -w - would write binary pcapng to the terminal; send standard output to a file or a "
		     "pipe (| tshark -r -), or give -w FILE");
		return -1;
	}
	const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0 && errno == EEXIST)
		fail(r, exit_failed, "capture: %s exists: the capture is written to a new file only; remove it or name "
			"another", path);
	else if (fd < 0)
		fail(r, exit_failed, "capture: cannot write %s: %s", path, strerror(errno));
	return fd;
}

bool start(capture &c, const char *listen, const char *daemon, const char *path, int *fd)
{
	char err[512];
	c.r.any_owner = c.inv.any_socket_owner;
	c.r.owner_refusal = &c.inv.r;
	if (!relay_open(c.r, listen, daemon, c.stop_fd, err, sizeof err)) {
		if (err[0] != '\0')
			fail(c.inv.r, exit_failed, "capture: %s", err);
		return false;
	}
	return path == nullptr || (*fd = open_output(c.inv.r, path)) >= 0;
}

void summarise(capture &c, const char *path, outcome how)
{
	result &r = c.inv.r;
	put_int(r, "datagrams", c.datagrams);
	put_int(r, "commands", c.commands);
	put_int(r, "answers", c.answers);
	put_int(r, "events", c.events);
	put_int(r, "clients", c.clients);
	put_int(r, "undelivered", c.lost);
	put_int(r, "cut", c.cut);
	if (path != nullptr)
		put_str(r, "file", path);
	print_text(r, "%ld datagrams (%ld commands, %ld answers, %ld events) from %ld client%s; %ld undelivered\n",
		   c.datagrams, c.commands, c.answers, c.events, c.clients, c.clients == 1 ? "" : "s", c.lost);
	if (how == outcome::untrusted)
		return; // the refusal is r's error already
	if (how == outcome::broken)
		fail(r, exit_failed, "capture: %s", strerror(errno));
	else if (how == outcome::failed && path != nullptr)
		fail(r, errno == EPIPE ? exit_signal + SIGPIPE : exit_failed, "capture: cannot write %s: %s", path,
		     strerror(errno));
	else if (how == outcome::failed)
		fail(r, errno == EPIPE ? exit_signal + SIGPIPE : exit_failed, "capture: %s", strerror(errno));
}

// With the capture on standard output, the summary goes to standard error.
void show_on_stderr(capture &c)
{
	result &r = c.inv.r;
	if (c.inv.json) {
		json_object *doc = document(c.inv.cmd->name, r);
		fprintf(stderr, "%s\n", json_object_to_json_string_ext(doc, JSON_C_TO_STRING_PLAIN));
		json_object_put(doc);
	} else {
		fputs(r.text.c_str(), stderr);
	}
	if (r.error[0] != '\0')
		fprintf(stderr, "vornctl: %s\n", r.error);
	r.printed = true;
}


// The loop until its end, and the file's last blocks.
outcome relay_until_end(capture &c, pcapng_writer *file)
{
	c.file = file;
	outcome how = outcome::failed;
	if (file == nullptr || file->begin("vornctl capture"))
		while ((how = serve_once(c)) == outcome::going) {
		}
	const int saved = errno;
	if (file != nullptr && !file->flush())
		return outcome::failed;
	errno = saved;
	return how;
}

} // namespace

void run_capture(invocation &inv)
{
	// --timeout bounds the capture like --duration: the relay's loop ends
	// it and removes the relay's own files, as it does on a signal.
	clear_deadline();
	const char *listen = inv.opt("listen");
	const char *daemon = inv.opt("daemon") != nullptr ? inv.opt("daemon") : socket_address();
	const char *path = inv.opt("write");
	capture c(inv);
	const long duration = within_timeout(inv, inv.number("duration", 0));
	if (listen == nullptr) {
		fail(inv.r, exit_usage, "capture: --listen SOCKET is missing");
		return;
	}
	if (listen_reaches_any_user(listen) && inv.opt("listen-any-user") == nullptr) {
		fail(inv.r, exit_usage,
		     "capture: --listen %s is an abstract name, which every local user can send to, and the relay "
		     "hands what they send to the daemon with your rights; --listen-any-user allows it",
		     listen);
		return;
	}
	c.count = inv.number("count", c.count);
	c.redact = inv.opt("redact");
	inv.r.json_lines = path == nullptr; // the summary closes the datagrams' lines
	c.deadline_ms = duration > 0 ? now_ms() + static_cast<int64_t>(duration) * 1000 : 0;
	signal(SIGPIPE, SIG_IGN); // a reader that left ends the loop, which cleans up
	c.stop_fd = catch_stop_signals();
	int fd = -1;
	if (c.stop_fd < 0) {
		fail(inv.r, exit_failed, "capture: %s", strerror(errno));
	} else if (start(c, listen, daemon, path, &fd)) {
		pcapng_writer file(fd);
		summarise(c, path, relay_until_end(c, path != nullptr ? &file : nullptr));
	}
	relay_close(c.r);
	release_stop_signals();
	if (fd > STDOUT_FILENO)
		close(fd);
	if (path != nullptr && strcmp(path, "-") == 0)
		show_on_stderr(c);
}

} // namespace vornctl
