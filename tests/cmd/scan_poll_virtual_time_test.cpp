// SPDX-License-Identifier: MIT
// The poll sequences of scan_poll.h on a clock the test controls: the
// pauses and reply waits are recorded, not slept through.
#include "connection.h"
#include "scan_poll.h"
#include "virtual_time.h"

#include <gtest/gtest.h>

namespace vorn_test {
namespace {

class PollSequence : public connected, public ::testing::WithParamInterface<poll_sequence> {};

TEST_P(PollSequence, PrintsPausesAndEnds)
{
	const poll_sequence &s = GetParam();
	for (const std::string &answer : s.answers)
		daemon->script(answer_with(answer));
	daemon->set_default(s.afterwards);

	::testing::internal::CaptureStdout();
	int rc;
	std::vector<std::chrono::milliseconds> pauses;
	{
		virtual_time clock;
		if (s.under_signals)
			clock.interrupt_next_pause();
		rc = vorn_interface_off_ch_scan_result(ctrl, poll_arg);
		pauses = clock.pauses();
	}
	const std::string printed = ::testing::internal::GetCapturedStdout();

	EXPECT_EQ(rc, s.result);
	EXPECT_EQ(printed, repeated_line(waiting_line, s.waiting_lines) + (s.result == VORN_OK ? got_line : ""));
	EXPECT_EQ(daemon->received(), std::vector<std::string>(s.polls, poll_text));
	EXPECT_EQ(pauses, s.pauses);
}

INSTANTIATE_TEST_SUITE_P(VirtualTime, PollSequence, ::testing::ValuesIn(poll_sequences), poll_sequence_name);

} // namespace
} // namespace vorn_test
