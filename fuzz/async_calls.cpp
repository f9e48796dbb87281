// SPDX-License-Identifier: MIT
// The event-loop engine against a fake daemon that the input drives: it
// answers at once, late, twice or never, and sends events between the
// answers, while calls are queued, cancelled and their deadlines pass on a
// clock the input moves.
//
// The model: each call sends its own command "Q<n>", which the daemon
// answers "A<n>". Every callback must run exactly once, with result 0 and
// the answer to that very command, or with a failure (no answer, cancelled,
// a failed send); never with another call's answer. Events reach the events
// callback only, whole and starting with '<'.
//
// The callbacks act too, as the header allows them to: they queue calls
// with growing reply capacities (which grow the receive buffer their own
// answer or event lies in), cancel other calls and themselves, close the
// handle, attach, detach and dispatch again. Their answer or event must
// read the same after all of that; after a close no callback runs but the
// cancellations that the close itself delivers.
//
// Input: a sequence of operations, one byte each and its argument byte;
// each callback takes one more byte for what it does.
#include "support/fake_daemon.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

using vorn_fuzz::input_reader;

// clock_gettime is linked wrapped (see CMakeLists.txt): while an input
// runs, the library's monotonic clock is the input's.
extern "C" int __real_clock_gettime(clockid_t id, struct timespec *ts);
extern "C" int __wrap_clock_gettime(clockid_t id, struct timespec *ts);

namespace {

bool virtual_clock = false;
long long virtual_ms = 1000000;

struct daemon_socket {
	std::string path = "/tmp/vorn_fuzz_async" + std::to_string(getpid());
	int fd = -1;

	daemon_socket()
	{
		unlink(path.c_str());
		sockaddr_un addr = {};
		addr.sun_family = AF_UNIX;
		memcpy(addr.sun_path, path.c_str(), path.size() + 1);
		fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
		FUZZ_CHECK(fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
	}
	~daemon_socket()
	{
		close(fd);
		unlink(path.c_str());
	}
};

struct received {
	std::string text;
	sockaddr_un from;
	socklen_t from_len;
};

struct later {
	int steps;
	std::string answer;
	sockaddr_un to;
	socklen_t to_len;
};

struct call_model {
	int n;
	size_t capacity;
};

struct model {
	vorn_async *a = nullptr; // null once closed
	input_reader *in = nullptr;
	std::map<uint32_t, call_model> calls; // while no callback ran
	std::map<uint32_t, int> ended; // id -> times its callback ran
	int events_seen = 0;
	int next_n = 0;
	size_t next_capacity = 64; // of the calls that callbacks queue
	int closing = 0;  // inside vorn_async_close
	int depth = 0;    // callbacks running
	bool attached = false;
};

model *current = nullptr;

void on_result(const vorn_async_result *r, void *);
void on_event(const vorn_async_event *e, void *);

void queue(model &m, size_t capacity)
{
	const std::string cmd = "Q" + std::to_string(m.next_n);
	const uint32_t id = vorn_async_request(m.a, cmd.data(), cmd.size(), capacity, on_result, nullptr);
	if (m.closing > 0) {
		FUZZ_CHECK(id == 0 && errno == ECANCELED);
		return;
	}
	FUZZ_CHECK(id != 0 && m.calls.count(id) == 0 && m.ended.count(id) == 0);
	m.calls[id] = {m.next_n++, capacity};
}

void cancel_one(model &m, uint8_t arg)
{
	if (m.calls.empty())
		return;
	auto it = m.calls.begin();
	std::advance(it, arg % m.calls.size());
	FUZZ_CHECK(vorn_async_cancel(m.a, it->first) == 0);
}

void close_handle(model &m)
{
	m.closing++;
	vorn_async_close(m.a);
	m.closing--;
	m.a = nullptr;
	FUZZ_CHECK(m.calls.empty());
}

void attach_or_detach(model &m)
{
	if (!m.attached) {
		m.attached = vorn_async_attach(m.a, on_event, nullptr) == 0;
	} else {
		FUZZ_CHECK(vorn_async_detach(m.a) == 0);
		m.attached = false;
	}
}

// What a callback does with the handle, by the input's next byte; own is
// the id of its call, 0 in the events callback.
void act(model &m, uint32_t own)
{
	const uint8_t what = m.in->byte();
	if (m.a == nullptr || what < 128)
		return;
	switch (what % 6) {
	case 0: // two calls, each with a larger capacity than any before
		for (int k = 0; k < 2 && m.next_capacity < 65536; k++) {
			m.next_capacity = m.next_capacity * 2 > 65536 ? 65536 : m.next_capacity * 2;
			queue(m, m.next_capacity);
		}
		break;
	case 1:
		cancel_one(m, what / 6);
		break;
	case 2: // an id is worth nothing once its callback has begun
		if (own != 0)
			FUZZ_CHECK(vorn_async_cancel(m.a, own) == -1 && errno == ENOENT);
		break;
	case 3:
		if (m.closing == 0)
			close_handle(m);
		break;
	case 4:
		if (m.closing == 0)
			attach_or_detach(m);
		break;
	case 5:
		if (m.depth < 4)
			FUZZ_CHECK(vorn_async_dispatch(m.a) >= 0 || (m.closing > 0 && errno == EBADF));
		break;
	}
}

void on_result(const vorn_async_result *r, void *)
{
	model &m = *current;
	// After a close only its own cancellations.
	FUZZ_CHECK(m.a != nullptr);
	FUZZ_CHECK(m.closing == 0 || r->result == VORN_CANCELLED);
	FUZZ_CHECK(++m.ended[r->id] == 1);
	const auto it = m.calls.find(r->id);
	FUZZ_CHECK(it != m.calls.end());
	const std::string want = r->result == 0 ? ("A" + std::to_string(it->second.n)).substr(0, it->second.capacity) : "";
	if (r->result == 0) {
		// The answer to this very command, cut to the call's capacity.
		FUZZ_CHECK(std::string(r->answer, r->answer_len) == want);
		FUZZ_CHECK(r->answer[r->answer_len] == '\0');
	} else {
		FUZZ_CHECK(r->result == VORN_NO_ANSWER || r->result == VORN_CANCELLED || r->result == VORN_FAILED);
		FUZZ_CHECK(r->answer_len == 0);
	}
	m.calls.erase(it);
	m.depth++;
	act(m, r->id);
	m.depth--;
	// Still the same answer, whatever the callback did.
	FUZZ_CHECK(std::string(r->answer, r->answer_len) == want && r->answer[r->answer_len] == '\0');
}

void on_event(const vorn_async_event *e, void *)
{
	model &m = *current;
	FUZZ_CHECK(m.a != nullptr && m.closing == 0 && m.attached);
	if (e->kind != VORN_ASYNC_EVENT)
		return;
	FUZZ_CHECK(e->len > 0 && e->text[0] == '<' && e->text[e->len] == '\0');
	m.events_seen++;
	const std::string text(e->text, e->len);
	m.depth++;
	act(m, 0);
	m.depth--;
	FUZZ_CHECK(std::string(e->text, e->len) == text && e->text[e->len] == '\0');
}

bool take(daemon_socket &d, received &got)
{
	char buf[8192];
	got.from_len = sizeof got.from;
	const ssize_t n =
		recvfrom(d.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&got.from), &got.from_len);
	if (n < 0)
		return false;
	got.text.assign(buf, static_cast<size_t>(n));
	return true;
}

void send_to(daemon_socket &d, const std::string &bytes, const sockaddr_un &to, socklen_t len)
{
	sendto(d.fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to), len);
}

// The daemon's side of one command, as the input says.
void react(daemon_socket &d, const received &got, uint8_t how, std::vector<later> &late, received &events_client,
	   bool &attached)
{
	if (got.text == "ATTACH" || got.text == "DETACH") {
		attached = got.text == "ATTACH";
		if (attached)
			events_client = got;
		if (how % 5 != 0) // sometimes the registration is never answered
			send_to(d, "OK\n", got.from, got.from_len);
		return;
	}
	FUZZ_CHECK(got.text.size() > 1 && got.text[0] == 'Q');
	const std::string answer = "A" + got.text.substr(1);
	switch (how % 6) {
	case 0: // never
		break;
	case 1:
	case 2:
		send_to(d, answer, got.from, got.from_len);
		break;
	case 3: // twice, at once
		send_to(d, answer, got.from, got.from_len);
		send_to(d, answer, got.from, got.from_len);
		break;
	case 4: // an event first, on the command's own socket
		send_to(d, "<3>NOISE", got.from, got.from_len);
		send_to(d, answer, got.from, got.from_len);
		break;
	case 5:
		late.push_back({1 + how / 6, answer, got.from, got.from_len});
		break;
	}
}

} // namespace

extern "C" int __wrap_clock_gettime(clockid_t id, struct timespec *ts)
{
	if (!virtual_clock || id != CLOCK_MONOTONIC)
		return __real_clock_gettime(id, ts);
	ts->tv_sec = static_cast<time_t>(virtual_ms / 1000);
	ts->tv_nsec = static_cast<long>(virtual_ms % 1000) * 1000000;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static daemon_socket d;
	input_reader in(data, size);
	model m;
	m.in = &in;
	current = &m;
	virtual_clock = true;
	m.a = vorn_async_open(d.path.c_str());
	FUZZ_CHECK(m.a != nullptr);
	std::vector<later> late;
	received events_client = {};
	bool daemon_attached = false;

	for (int op = 0; op < 200 && size > 0 && m.a != nullptr; op++) {
		const uint8_t code = in.byte(), arg = in.byte();
		switch (code % 8) {
		case 0:
		case 1:
			queue(m, 1 + arg % 32);
			break;
		case 2:
			cancel_one(m, arg);
			break;
		case 3: {
			received got;
			if (take(d, got))
				react(d, got, arg, late, events_client, daemon_attached);
			break;
		}
		case 4:
			if (daemon_attached)
				send_to(d, "<3>EVENT " + std::to_string(arg), events_client.from, events_client.from_len);
			break;
		case 5:
			virtual_ms += arg * 20;
			break;
		case 6:
			FUZZ_CHECK(vorn_async_dispatch(m.a) >= 0);
			break;
		case 7:
			if (arg % 2 == 0)
				vorn_async_set_reply_timeout_ms(m.a, 1 + arg * 10);
			else
				attach_or_detach(m);
			break;
		}
		for (auto it = late.begin(); it != late.end();) {
			if (--it->steps > 0) {
				++it;
				continue;
			}
			send_to(d, it->answer, it->to, it->to_len);
			it = late.erase(it);
		}
	}
	if (m.a != nullptr)
		FUZZ_CHECK(vorn_async_dispatch(m.a) >= 0);
	if (m.a != nullptr)
		close_handle(m);
	// Every call has ended, each exactly once.
	FUZZ_CHECK(m.calls.empty());
	for (const auto &[id, times] : m.ended)
		FUZZ_CHECK(times == 1);
	virtual_clock = false;
	// What the daemon did not read goes, so that the next input starts clean.
	for (received got; take(d, got);) {
	}
	current = nullptr;
	return 0;
}
