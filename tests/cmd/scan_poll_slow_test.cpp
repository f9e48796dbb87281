// SPDX-License-Identifier: MIT
// The poll sequences of scan_poll.h in real time, the poll in a child.
#include "scan_poll.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vorn_test {
namespace {

class PollSequence : public ::testing::TestWithParam<poll_sequence> {};

// The scripted answers are used up in order, then the default answers whatever polls follow. The
// output must be the waiting lines first, with the final line only when the result is VORN_OK.
TEST_P(PollSequence, PrintsPausesAndEnds)
{
	const poll_sequence &s = GetParam();
	fake_endpoint endpoint;
	for (const std::string &answer : s.answers)
		endpoint.script(answer_with(answer));
	endpoint.set_default(s.afterwards);

	// A steady clock keeps changes of the system time out of the measurement. The span also covers
	// starting and ending the child, so the test checks a window and not an exact duration.
	const auto start = std::chrono::steady_clock::now();
	const child_outcome child = poll_in_child(endpoint, poll_arg, s.under_signals);
	const auto elapsed = std::chrono::steady_clock::now() - start;

	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), s.result);
	EXPECT_EQ(child.out, repeated_line(waiting_line, s.waiting_lines) + (s.result == VORN_OK ? got_line : ""));
	EXPECT_EQ(endpoint.received(), std::vector<std::string>(s.polls, poll_text));
	EXPECT_GE(elapsed, s.at_least);
	EXPECT_LT(elapsed, s.below);
}

INSTANTIATE_TEST_SUITE_P(RealTime, PollSequence, ::testing::ValuesIn(poll_sequences), poll_sequence_name);

} // namespace
} // namespace vorn_test
