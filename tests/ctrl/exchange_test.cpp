// SPDX-License-Identifier: MIT
// The request exchange, event registration and event reading, in the cases
// that end without waiting out a time limit.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ctrl_fixture.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

namespace vorn_test {
namespace {

// '<' so that an exchange that looked at bytes it did not receive would
// take an empty answer for an event.
constexpr char untouched = '<';

// Gives the fake daemon a client to send to, as an attached monitor would.
void attach(fake_endpoint &daemon, vorn_interface_ctrl *ctrl)
{
	// The answer is scripted before the attach because the attach is an exchange of its own that
	// blocks until the daemon replies. "OK\n" is the one reply it takes as success.
	daemon.script(answer_with("OK\n"));
	// A fatal assertion leaves just this function, so after a failed attach the calling test still
	// runs on.
	ASSERT_EQ(vorn_interface_ctrl_attach(ctrl), 0);
}

// True when poll reports the descriptor within ms. A time-out (0) and an error (-1) both give
// false. Nothing is read, so the datagram stays queued for a later receive.
bool readable_within(vorn_interface_ctrl *ctrl, int ms)
{
	pollfd pfd = {vorn_interface_ctrl_get_fd(ctrl), POLLIN, 0};
	return poll(&pfd, 1, ms) == 1;
}

using ExchangeTest = connected;

TEST_F(ExchangeTest, SendsExactlyCmdLenBytesAsOneDatagram)
{
	// The command holds a NUL at index 5. A length taken with strlen would send 5 bytes, one taken
	// with sizeof would send the tail too; cmd_len 12 ends after " tai".
	const char cmd[] = "SET x\0\xff\x01 tail, not sent";
	const size_t cmd_len = 12;
	daemon->script(answer_with("OK"));
	char reply[8];
	size_t reply_len = sizeof reply;

	ASSERT_EQ(vorn_interface_ctrl_request(ctrl, cmd, cmd_len, reply, &reply_len, nullptr), 0);
	ASSERT_EQ(daemon->received().size(), 1u);
	// The expected string is built with its length, since a plain C string comparison would stop
	// at the NUL and miss the bytes behind it.
	EXPECT_EQ(daemon->received()[0], std::string(cmd, cmd_len));
}

// One scripted reaction of the daemon together with what the exchange must make of it. The
// capacity goes in through reply_len, and expected_reply is compared with what comes back in the
// buffer.
struct answer_case {
	const char *name;
	size_t capacity;
	reaction daemon_does;
	std::string expected_reply;
	// True where the exchange ends before the daemon's last datagram has been read, so that
	// datagram must still turn up on the socket.
	bool datagram_left_waiting;
};

void PrintTo(const answer_case &c, std::ostream *os)
{
	*os << c.name;
}

class ExchangeAnswer : public connected, public ::testing::WithParamInterface<answer_case> {};

TEST_P(ExchangeAnswer, ReceivesAtMostTheCapacityAndTouchesNothingAfter)
{
	const answer_case &c = GetParam();
	daemon->script(c.daemon_does);
	// Eight marked bytes follow the capacity, so a write past it changes a byte the test can look
	// at instead of landing outside the vector.
	const size_t slack = 8;
	std::vector<char> reply(c.capacity + slack, untouched);
	size_t reply_len = c.capacity;

	// A failure left over from before the exchange: it is cleared at the
	// start, and nothing on the way to an answer sets it again.
	errno = EDOM;
	const int rc = vorn_interface_ctrl_request(ctrl, "CMD", 3, reply.data(), &reply_len, nullptr);
	// Copied at once, because the assertions that follow may change errno themselves.
	const int err = errno;
	ASSERT_EQ(rc, 0);
	EXPECT_EQ(err, 0);
	ASSERT_EQ(reply_len, c.expected_reply.size());
	EXPECT_EQ(std::string(reply.data(), reply_len), c.expected_reply);
	// Events may be received into the buffer; beyond the capacity, and after
	// a plain answer, nothing is written.
	const size_t untouched_from = c.daemon_does.events.empty() ? reply_len : c.capacity;
	// With "abc" and capacity 16 the vector has 24 bytes and the 21 from index 3 on must still be
	// '<'. With dropped events only the 8 bytes from index 16 on are checked.
	EXPECT_EQ(std::string(reply.begin() + static_cast<long>(untouched_from), reply.end()),
		  std::string(reply.size() - untouched_from, untouched));

	// The leftover datagram may arrive after the request has returned, so it gets up to 2 s. In
	// the other rows nothing may be waiting at this moment.
	if (c.datagram_left_waiting)
		EXPECT_TRUE(readable_within(ctrl, 2000));
	else
		EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 0);
}

// A receive of 0 bytes has no first byte to look at, so it counts as an answer. With capacity 0
// even "<event" is received as 0 bytes and ends the exchange, which leaves "abc" waiting for
// whoever reads next.
INSTANTIATE_TEST_SUITE_P(Cases, ExchangeAnswer,
	::testing::Values(answer_case{"shorter_than_capacity", 16, answer_with("abc"), "abc", false},
			  answer_case{"exactly_the_capacity", 4, answer_with("abcd"), "abcd", false},
			  answer_case{"longer_than_capacity_rest_lost", 4, answer_with("abcdefgh"), "abcd",
				      false},
			  answer_case{"empty_datagram", 16, answer_with(""), "", false},
			  answer_case{"empty_datagram_starts_no_event", 16,
				      reaction{0ms, {""}, std::string("late")}, "", true},
			  answer_case{"capacity_0", 0, answer_with("abc"), "", false},
			  answer_case{"capacity_0_ends_at_an_event", 0,
				      reaction{0ms, {"<event"}, std::string("abc")}, "", true},
			  answer_case{"events_without_callback_dropped", 16,
				      reaction{0ms, {"<first event, long", "<2"}, std::string("ans")},
				      "ans", false}),
	[](const auto &info) { return std::string(info.param.name); });

// What the callback saw. The text is copied during the call, because the next datagram overwrites
// the same buffer; the pointer is kept only to compare addresses.
struct delivered_event {
	std::string text;
	bool nul_after;
	const char *where;
};

// A global, since the message callback is given no context pointer through which a test could pass
// its own list.
std::vector<delivered_event> delivered;

void record_event(char *msg, size_t len)
{
	// Reading msg[len] stays inside the reply buffer because the library keeps its last byte for
	// the NUL: with capacity 8, len is at most 7.
	delivered.push_back({std::string(msg, len), msg[len] == '\0', msg});
}

TEST_F(ExchangeTest, MsgCbGetsEventsNulTerminatedInReply)
{
	delivered.clear();
	// The events are 3, 8 and 12 bytes long against a capacity of 8, so they come out with 3, 7
	// and 7 characters.
	daemon->script(reaction{0ms, {"<ab", "<abcdefg", "<abcdefghijk"}, std::string("OK")});
	char reply[8];
	size_t reply_len = sizeof reply;

	ASSERT_EQ(vorn_interface_ctrl_request(ctrl, "CMD", 3, reply, &reply_len, record_event), 0);
	EXPECT_EQ(reply_len, 2u);
	EXPECT_EQ(std::string(reply, 2), "OK");

	ASSERT_EQ(delivered.size(), 3u);
	// Short: whole. Filling the capacity, or cut to it: the last byte gives
	// way to the NUL.
	const char *expected[] = {"<ab", "<abcdef", "<abcdef"};
	for (size_t i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(delivered[i].text, expected[i]);
		EXPECT_TRUE(delivered[i].nul_after);
		EXPECT_EQ(delivered[i].where, reply);
	}
}

TEST_F(ExchangeTest, DatagramsWaitingBeforeTheSendAnswerIt)
{
	// Without this exchange the daemon would have no client to send the two early datagrams to.
	attach(*daemon, ctrl);
	daemon->send_to_last_client("<event first");
	daemon->send_to_last_client("earlier answer");

	// No answer is scripted for NEXT, so a reply within 2 s can only be the datagram that was
	// already queued.
	const auto start = std::chrono::steady_clock::now();
	const exchange_result r = exchange(ctrl, "NEXT", 64);
	EXPECT_EQ(r.rc, 0);
	EXPECT_EQ(r.reply, "earlier answer");
	EXPECT_LT(since(start).count(), 2.0);
	// The exchange may return before the daemon has read the command, so the test waits until both
	// ATTACH and NEXT have been received.
	EXPECT_TRUE(daemon->wait_for(2));
	EXPECT_EQ(daemon->received().back(), "NEXT");
}

TEST_F(ExchangeTest, SendToAVanishedDaemonFailsAtOnce)
{
	auto gone = std::make_unique<fake_endpoint>();
	vorn_interface_ctrl *orphan = vorn_interface_ctrl_open(gone->address().c_str());
	ASSERT_NE(orphan, nullptr);
	// The endpoint goes away only after the open has succeeded, so the failure checked below comes
	// from the send.
	gone.reset();

	char reply[4];
	size_t reply_len = sizeof reply;
	errno = 0;
	EXPECT_EQ(vorn_interface_ctrl_request(orphan, "CMD", 3, reply, &reply_len, nullptr), VORN_FAILED);
	EXPECT_EQ(errno, ECONNREFUSED);
	// A failed exchange leaves the length as the caller set it.
	EXPECT_EQ(reply_len, sizeof reply);
	vorn_interface_ctrl_close(orphan);
}

struct registration_case {
	const char *name;
	reaction daemon_does;
	int expected;
};

void PrintTo(const registration_case &c, std::ostream *os)
{
	*os << c.name;
}

// Crosses attach and detach with the nine replies below, 18 runs in all, since both must judge a
// reply in the same way.
class Registration : public connected,
		     public ::testing::WithParamInterface<std::tuple<bool, registration_case>> {};

TEST_P(Registration, AcceptsExactlyOkNewline)
{
	const bool attaching = std::get<0>(GetParam());
	const registration_case &c = std::get<1>(GetParam());
	daemon->script(c.daemon_does);

	const int rc = attaching ? vorn_interface_ctrl_attach(ctrl) : vorn_interface_ctrl_detach(ctrl);
	EXPECT_EQ(rc, c.expected);
	// One datagram in total: a refused reply does not make the library send the command again.
	ASSERT_EQ(daemon->received().size(), 1u);
	EXPECT_EQ(daemon->received()[0], attaching ? "ATTACH" : "DETACH");
}

// "OK\nX" would pass a check of the first three bytes alone, and the longer row would pass if a
// reply cut to the buffer were taken for a whole one. Events before the reply are skipped as in
// any exchange.
INSTANTIATE_TEST_SUITE_P(Cases, Registration,
	::testing::Combine(
		::testing::Bool(),
		::testing::Values(
			registration_case{"ok_newline", answer_with("OK\n"), 0},
			registration_case{"after_events", reaction{0ms, {"<ev1", "<ev2"}, std::string("OK\n")}, 0},
			registration_case{"ok_without_newline", answer_with("OK"), -1},
			registration_case{"ok_newline_and_more", answer_with("OK\nX"), -1},
			registration_case{"ok_newline_and_more_than_capacity", answer_with("OK\n0123456789"), -1},
			registration_case{"ok_carriage_return", answer_with("OK\r"), -1},
			registration_case{"lower_case", answer_with("ok\n"), -1},
			registration_case{"fail", answer_with("FAIL\n"), -1},
			registration_case{"empty", answer_with(""), -1})),
	[](const auto &info) {
		// The prefix keeps the names unique, which GoogleTest requires: each registration_case
		// name occurs once for attach and once for detach.
		return std::string(std::get<0>(info.param) ? "attach_" : "detach_") + std::get<1>(info.param).name;
	});

TEST_F(ExchangeTest, RecvWithNothingWaitingFailsAtOnce)
{
	char reply[16];
	size_t reply_len = sizeof reply;
	errno = 0;
	EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 0);
	// The socket is in non-blocking mode, so an empty queue gives EAGAIN here instead of a wait.
	EXPECT_EQ(vorn_interface_ctrl_recv(ctrl, reply, &reply_len), VORN_FAILED);
	EXPECT_EQ(errno, EAGAIN);
	EXPECT_EQ(reply_len, sizeof reply);
}

TEST_F(ExchangeTest, PendingReportsWithoutConsumingAndRecvTakesAnyDatagram)
{
	attach(*daemon, ctrl);
	daemon->send_to_last_client("<event text");
	daemon->send_to_last_client("late answer, longer than the capacity");

	// Asked twice, because a check that consumed the datagram would still answer 1 the first time.
	EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 1);
	EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 1);

	char reply[16];
	size_t reply_len = sizeof reply;
	ASSERT_EQ(vorn_interface_ctrl_recv(ctrl, reply, &reply_len), 0);
	EXPECT_EQ(std::string(reply, reply_len), "<event text");

	// The length is both input and output. The first receive left 11 in it, which would cut the
	// next datagram to 11 bytes instead of 16.
	reply_len = sizeof reply;
	ASSERT_EQ(vorn_interface_ctrl_recv(ctrl, reply, &reply_len), 0);
	EXPECT_EQ(std::string(reply, reply_len), "late answer, lon");
	EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 0);
}

// Raises the descriptor limit for one test and puts it back afterwards.
class HighDescriptor : public connected {
protected:
	// Must lie above FD_SETSIZE, the bound up to which select can watch descriptors; the test
	// asserts this before it relies on it.
	static constexpr int high_fd = 1150;

	void SetUp() override
	{
		connected::SetUp();
		ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
		if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max <= high_fd)
			GTEST_SKIP() << "descriptor limit too low to test";
		rlimit raised = saved_;
		// The limit is one more than the highest usable descriptor, so 1150 needs at least 1151.
		// The hard limit stays as it was.
		if (raised.rlim_cur == RLIM_INFINITY || raised.rlim_cur <= high_fd)
			raised.rlim_cur = high_fd + 1;
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
		// The duplicate refers to the same bound and connected socket, so closing the low number
		// loses nothing. The library finds the high one through ctrl->s.
		ASSERT_EQ(dup2(ctrl->s, high_fd), high_fd);
		close(ctrl->s);
		ctrl->s = high_fd;
		restore_ = true;
	}
	void TearDown() override
	{
		connected::TearDown();
		if (restore_)
			setrlimit(RLIMIT_NOFILE, &saved_);
	}

	rlimit saved_{};
	// Stays false when SetUp skips the test, and TearDown then leaves the limit alone.
	bool restore_ = false;
};

TEST_F(HighDescriptor, AboveFdSetsizeRequestAndPendingWork)
{
	ASSERT_GT(high_fd, FD_SETSIZE);
	daemon->script(answer_with("pong"));
	const exchange_result r = exchange(ctrl, "ping", 16);
	EXPECT_EQ(r.rc, 0);
	EXPECT_EQ(r.reply, "pong");

	EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 0);
	// The ping above made this connection the daemon's last client, so no attach is needed to
	// reach it.
	daemon->send_to_last_client("<event");
	EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 1);
}

} // namespace
} // namespace vorn_test
