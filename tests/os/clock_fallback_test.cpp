// SPDX-License-Identifier: MIT
// The clock selection of os_get_reltime, on a kernel that lacks clocks.
// Linked with --wrap=clock_gettime: the library's calls land in
// __wrap_clock_gettime below, which can refuse any clock and can report a
// reading of its own. The selection is process-wide and never steps back
// up, so every case runs in a fresh process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <time.h>
#include <unistd.h>

#include "fake_endpoint.h"
#include "forked_child.h"
#include "vorn_interface.h"

namespace {

constexpr int clock_ids = 8;

std::atomic<bool> refused[clock_ids];
std::atomic<int> calls[clock_ids];
std::atomic<bool> fixed_reading_set{false};
timespec fixed_reading{};

bool known(clockid_t id)
{
	return id >= 0 && id < clock_ids;
}

void refuse(clockid_t id, bool yes = true)
{
	refused[id] = yes;
}

void reset_calls()
{
	for (auto &c : calls)
		c = 0;
}

} // namespace

extern "C" int __real_clock_gettime(clockid_t id, timespec *ts);
extern "C" int __wrap_clock_gettime(clockid_t id, timespec *ts);

extern "C" int __wrap_clock_gettime(clockid_t id, timespec *ts)
{
	if (!known(id))
		return __real_clock_gettime(id, ts);
	calls[id]++;
	if (refused[id]) {
		errno = EINVAL;
		return -1;
	}
	if (fixed_reading_set) {
		*ts = fixed_reading;
		return 0;
	}
	return __real_clock_gettime(id, ts);
}

namespace {

TEST(OsGetReltimeFallback, WithoutBootTimeStepsToMonotonicOnceAndStays)
{
	vorn_test::in_fresh_process([] {
		refuse(CLOCK_BOOTTIME);
		os_reltime t{};
		ASSERT_EQ(os_get_reltime(&t), 0);
		EXPECT_EQ(calls[CLOCK_BOOTTIME], 1);
		EXPECT_EQ(calls[CLOCK_MONOTONIC], 1);

		timespec mono{};
		ASSERT_EQ(__real_clock_gettime(CLOCK_MONOTONIC, &mono), 0);
		EXPECT_LE(t.sec, mono.tv_sec);
		EXPECT_GE(t.sec, mono.tv_sec - 1);

		// Even once boot-time answers again, the selection stays down.
		refuse(CLOCK_BOOTTIME, false);
		reset_calls();
		for (int i = 0; i < 3; i++)
			ASSERT_EQ(os_get_reltime(&t), 0);
		EXPECT_EQ(calls[CLOCK_BOOTTIME], 0);
		EXPECT_EQ(calls[CLOCK_MONOTONIC], 3);
		EXPECT_EQ(calls[CLOCK_REALTIME], 0);
	});
}

TEST(OsGetReltimeFallback, WithoutAnyClockFailsUntouchedAndStaysAtRealTime)
{
	vorn_test::in_fresh_process([] {
		refuse(CLOCK_BOOTTIME);
		refuse(CLOCK_MONOTONIC);
		refuse(CLOCK_REALTIME);
		os_reltime t{-7, -7};
		EXPECT_EQ(os_get_reltime(&t), VORN_FAILED);
		EXPECT_EQ(t.sec, -7);
		EXPECT_EQ(t.usec, -7);
		EXPECT_EQ(calls[CLOCK_BOOTTIME], 1);
		EXPECT_EQ(calls[CLOCK_MONOTONIC], 1);
		EXPECT_EQ(calls[CLOCK_REALTIME], 1);

		for (int id : {CLOCK_BOOTTIME, CLOCK_MONOTONIC, CLOCK_REALTIME})
			refuse(id, false);
		reset_calls();
		EXPECT_EQ(os_get_reltime(&t), 0);
		EXPECT_EQ(calls[CLOCK_REALTIME], 1);
		EXPECT_EQ(calls[CLOCK_BOOTTIME] + calls[CLOCK_MONOTONIC], 0);
	});
}

TEST(OsGetReltimeFallback, TruncatesNanosecondsToMicroseconds)
{
	vorn_test::in_fresh_process([] {
		fixed_reading = {1234, 999999999};
		fixed_reading_set = true;
		os_reltime t{};
		ASSERT_EQ(os_get_reltime(&t), 0);
		EXPECT_EQ(t.sec, 1234);
		EXPECT_EQ(t.usec, 999999);

		fixed_reading = {5, 999};
		ASSERT_EQ(os_get_reltime(&t), 0);
		EXPECT_EQ(t.sec, 5);
		EXPECT_EQ(t.usec, 0);
	});
}

// The send retry window is measured on this clock: with no clock to read,
// a busy socket fails the exchange at once instead of being retried with
// no end in sight.
TEST(OsGetReltimeFallback, WithoutAnyClockABusySocketFailsTheExchange)
{
	vorn_test::in_fresh_process([] {
		vorn_test::fake_endpoint daemon;
		vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
		ASSERT_NE(ctrl, nullptr);
		daemon.fill_queue();
		for (int id : {CLOCK_BOOTTIME, CLOCK_MONOTONIC, CLOCK_REALTIME})
			refuse(id);
		alarm(20); // an endless retry ends this process, failing the case

		const auto start = std::chrono::steady_clock::now();
		char reply[16];
		size_t reply_len = sizeof reply;
		EXPECT_EQ(vorn_interface_ctrl_request(ctrl, "CMD", 3, reply, &reply_len, nullptr), VORN_FAILED);
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
		EXPECT_EQ(reply_len, sizeof reply);
		vorn_interface_ctrl_close(ctrl);
	});
}

} // namespace
