// SPDX-License-Identifier: MIT
#include "virtual_time.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <poll.h>
#include <time.h>

extern "C" int __real_clock_gettime(clockid_t id, timespec *ts);
extern "C" int __real_nanosleep(const timespec *req, timespec *rem);
extern "C" int __real_poll(pollfd *fds, nfds_t n, int timeout);
extern "C" int __wrap_clock_gettime(clockid_t id, timespec *ts);
extern "C" int __wrap_nanosleep(const timespec *req, timespec *rem);
extern "C" int __wrap_poll(pollfd *fds, nfds_t n, int timeout);

namespace vorn_test {

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// How long a wait really waits for a datagram before the rest of its
// timeout is taken as passed: an answer the fake endpoint sends at once
// arrives well within it, even under a memory checker.
constexpr int real_wait_ms = 1000;
// Pauses take no time here, so a call that pauses without end would spin
// at full speed: far more pauses than any limit of the library allows end
// the test program instead.
constexpr size_t endless_pauses = 10000;

struct state {
	std::mutex mutex;
	std::thread::id owner;
	bool active = false;
	microseconds now{1000 * 1000 * 1000LL}; // some way from zero, like a real clock
	microseconds start{};
	std::vector<milliseconds> pauses;
	std::vector<int> poll_timeouts;
	int clock_reads_left = INT_MAX;
	bool interrupt_pause = false;
	milliseconds datagram_delay{0};
};

state &shared()
{
	static state s;
	return s;
}

bool virtualised()
{
	state &s = shared();
	std::lock_guard lock(s.mutex);
	return s.active && s.owner == std::this_thread::get_id();
}

microseconds to_micro(const timespec &t)
{
	return microseconds(t.tv_sec * 1000000LL + t.tv_nsec / 1000);
}

timespec to_timespec(microseconds t)
{
	return {static_cast<time_t>(t.count() / 1000000), static_cast<long>(t.count() % 1000000) * 1000};
}

} // namespace

virtual_time::virtual_time()
{
	state &s = shared();
	std::lock_guard lock(s.mutex);
	s.active = true;
	s.owner = std::this_thread::get_id();
	s.start = s.now;
	s.pauses.clear();
	s.poll_timeouts.clear();
	s.clock_reads_left = INT_MAX;
	s.interrupt_pause = false;
	s.datagram_delay = milliseconds(0);
}

virtual_time::~virtual_time()
{
	state &s = shared();
	std::lock_guard lock(s.mutex);
	s.active = false;
}

std::vector<milliseconds> virtual_time::pauses() const
{
	std::lock_guard lock(shared().mutex);
	return shared().pauses;
}

std::vector<int> virtual_time::poll_timeouts() const
{
	std::lock_guard lock(shared().mutex);
	return shared().poll_timeouts;
}

microseconds virtual_time::elapsed() const
{
	std::lock_guard lock(shared().mutex);
	return shared().now - shared().start;
}

void virtual_time::clock_fails_after(int reads)
{
	std::lock_guard lock(shared().mutex);
	shared().clock_reads_left = reads;
}

void virtual_time::interrupt_next_pause()
{
	std::lock_guard lock(shared().mutex);
	shared().interrupt_pause = true;
}

void virtual_time::next_datagram_after(milliseconds delay)
{
	std::lock_guard lock(shared().mutex);
	shared().datagram_delay = delay;
}

} // namespace vorn_test

using vorn_test::shared;
using vorn_test::virtualised;

extern "C" int __wrap_clock_gettime(clockid_t id, timespec *ts)
{
	if (!virtualised())
		return __real_clock_gettime(id, ts);
	auto &s = shared();
	std::lock_guard lock(s.mutex);
	if (s.clock_reads_left <= 0) {
		errno = EINVAL;
		return -1;
	}
	s.clock_reads_left--;
	*ts = vorn_test::to_timespec(s.now);
	// Time moves on between two readings, as a real clock's does.
	s.now += std::chrono::microseconds(1);
	return 0;
}

extern "C" int __wrap_nanosleep(const timespec *req, timespec *rem)
{
	if (!virtualised())
		return __real_nanosleep(req, rem);
	auto &s = shared();
	std::lock_guard lock(s.mutex);
	const auto asked = vorn_test::to_micro(*req);
	s.pauses.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(asked));
	if (s.pauses.size() > vorn_test::endless_pauses) {
		fputs("virtual_time: the call pauses without end\n", stderr);
		abort();
	}
	if (s.interrupt_pause) {
		s.interrupt_pause = false;
		s.now += asked / 2;
		if (rem != nullptr)
			*rem = vorn_test::to_timespec(asked - asked / 2);
		errno = EINTR;
		return -1;
	}
	s.now += asked;
	return 0;
}

extern "C" int __wrap_poll(pollfd *fds, nfds_t n, int timeout)
{
	if (!virtualised() || timeout <= 0)
		return __real_poll(fds, n, timeout);
	{
		std::lock_guard lock(shared().mutex);
		shared().poll_timeouts.push_back(timeout);
	}
	const int ready = __real_poll(fds, n, std::min(timeout, vorn_test::real_wait_ms));
	auto &s = shared();
	std::lock_guard lock(s.mutex);
	if (ready == 0) {
		s.now += std::chrono::milliseconds(timeout);
	} else if (ready > 0) {
		s.now += std::min(s.datagram_delay, std::chrono::milliseconds(timeout));
		s.datagram_delay = std::chrono::milliseconds(0);
	}
	return ready;
}
