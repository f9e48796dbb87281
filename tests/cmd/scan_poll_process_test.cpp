// SPDX-License-Identifier: MIT
// The result poll when its first exchange decides: no pause, one datagram.
#include "scan_poll.h"

#include <gtest/gtest.h>

namespace {

using vorn_test::child_outcome;
using vorn_test::fake_endpoint;
using vorn_test::poll_in_child;
using namespace std::string_literals;

// The answer is a std::string and not a C string, so that a case can carry a zero byte; the
// nul_before_line_feed row needs its s suffix for the same reason.
struct first_answer_case {
	const char *name;
	std::string answer;
};

void PrintTo(const first_answer_case &c, std::ostream *os)
{
	*os << c.name;
}

// None of these is the waiting answer "WAITING\n".
const first_answer_case first_answer_cases[] = {
	{"results", "36 -92 40 -95"},
	{"empty", ""},
	{"without_line_feed", "WAITING"},
	{"lower_case", "waiting\n"},
	{"further_bytes", "WAITING\nX"},
	{"leading_blank", " WAITING\n"},
	{"nul_before_line_feed", "WAITING\0\n"s},
	{"longer_than_the_capacity", "WAITING\n" + std::string(60, 'w')},
};

class PollFirstAnswer : public ::testing::TestWithParam<first_answer_case> {};

// Only the first exchange is scripted. The comparison with a list of exactly one poll text
// therefore also proves that the child stopped after it, since a second poll would add an entry.
TEST_P(PollFirstAnswer, IsResults)
{
	fake_endpoint endpoint;
	endpoint.script(vorn_test::answer_with(GetParam().answer));
	const child_outcome child = poll_in_child(endpoint);
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), 0);
	EXPECT_EQ(child.out, vorn_test::got_line);
	EXPECT_EQ(endpoint.received(), std::vector<std::string>{vorn_test::poll_text});
}

INSTANTIATE_TEST_SUITE_P(Cases, PollFirstAnswer, ::testing::ValuesIn(first_answer_cases),
			 [](const auto &info) { return std::string(info.param.name); });

TEST(PollText, IsCutAtNinetyNineCharacters)
{
	fake_endpoint endpoint;
	endpoint.set_default(vorn_test::answer_with("done"));
	// The command word and its blank take 19 characters, so 80 of the 100 a's fit before the cut
	// at 99.
	const std::string arg(100, 'a');
	const child_outcome child = poll_in_child(endpoint, arg.c_str());
	EXPECT_EQ(child.result(), 0);
	EXPECT_EQ(endpoint.received(), std::vector<std::string>{"off_ch_scan_result " + arg.substr(0, 80)});
}

TEST(PollFailure, IsMinusOneAndPrintsNothing)
{
	// Held by pointer so that the endpoint can be destroyed while the connection opened to it
	// stays open. The forked child inherits that connection and polls a daemon that is gone; the
	// parent closes its own copy afterwards.
	auto endpoint = std::make_unique<fake_endpoint>();
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(endpoint->address().c_str());
	ASSERT_NE(ctrl, nullptr);
	endpoint.reset();
	const child_outcome child = vorn_test::run_forked(
		[&] { return vorn_interface_off_ch_scan_result(ctrl, vorn_test::poll_arg); });
	vorn_interface_ctrl_close(ctrl);
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), VORN_FAILED);
	EXPECT_EQ(child.out, "");
}

} // namespace
