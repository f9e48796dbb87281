// SPDX-License-Identifier: MIT
// The exchange's time limits on a clock the test controls (virtual_time.h):
// the send retry window, the reply wait and its restart after an event, in
// no time. exchange_timing_slow_test.cpp checks the same limits in real time.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "ctrl_fixture.h"
#include "fake_endpoint.h"
#include "virtual_time.h"
#include "vorn_interface.h"

namespace vorn_test {
namespace {

using std::chrono::milliseconds;

constexpr int reply_wait_ms = 10000;

class VirtualTimeExchange : public connected {
protected:
	// One exchange of "CMD" that the daemon does not answer.
	int unanswered(size_t &reply_len)
	{
		char reply[32];
		reply_len = sizeof reply;
		return vorn_interface_ctrl_request(ctrl, "CMD", 3, reply, &reply_len, nullptr);
	}
};

TEST_F(VirtualTimeExchange, BusySocketIsTriedSixTimesASecondApartWithinFiveSeconds)
{
	daemon->fill_queue();
	virtual_time clock;
	char reply[8];
	size_t reply_len = sizeof reply;
	EXPECT_EQ(vorn_interface_ctrl_request(ctrl, "CMD", 3, reply, &reply_len, nullptr), VORN_FAILED);
	EXPECT_EQ(errno, EAGAIN);
	EXPECT_EQ(reply_len, sizeof reply);
	// Six tries, one pause of a second between two of them.
	EXPECT_EQ(clock.pauses(), std::vector<milliseconds>(5, milliseconds(1000)));
}

// The window was measured from its start, then the clock stops answering:
// the window can no longer be measured, so it is over.
TEST_F(VirtualTimeExchange, ClockThatFailsDuringTheWindowEndsTheRetries)
{
	daemon->fill_queue();
	virtual_time clock;
	clock.clock_fails_after(1);
	size_t reply_len = 0;
	EXPECT_EQ(unanswered(reply_len), VORN_FAILED);
	EXPECT_EQ(clock.pauses().size(), 1u);
}

TEST_F(VirtualTimeExchange, NoAnswerEndsAfterOneReplyWait)
{
	virtual_time clock;
	size_t reply_len = 0;
	EXPECT_EQ(unanswered(reply_len), VORN_NO_ANSWER);
	EXPECT_EQ(reply_len, 32u);
	EXPECT_EQ(clock.poll_timeouts(), std::vector<int>{reply_wait_ms});
	EXPECT_EQ(clock.pauses().size(), 0u);
}

// An event 9 s into the wait: the wait starts again with a full 10 s.
TEST_F(VirtualTimeExchange, EventRestartsTheWaitInFull)
{
	daemon->script(reaction{0ms, {"<event"}, std::nullopt});
	virtual_time clock;
	clock.next_datagram_after(milliseconds(9000));
	size_t reply_len = 0;
	EXPECT_EQ(unanswered(reply_len), VORN_NO_ANSWER);
	EXPECT_EQ(clock.poll_timeouts(), (std::vector<int>{reply_wait_ms, reply_wait_ms}));
	EXPECT_GE(clock.elapsed(), std::chrono::seconds(19));
}

TEST_F(VirtualTimeExchange, AttachWithoutAnswerIsNoAnswer)
{
	virtual_time clock;
	EXPECT_EQ(vorn_interface_ctrl_attach(ctrl), VORN_NO_ANSWER);
	EXPECT_EQ(clock.poll_timeouts(), std::vector<int>{reply_wait_ms});
}

} // namespace
} // namespace vorn_test
