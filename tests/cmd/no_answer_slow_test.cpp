// SPDX-License-Identifier: MIT
// The no-answer cases (no_answer_cases.h) in real time: every case waits
// out the 10-second reply wait, in a test of its own so that the cases can
// run side by side.
#include "no_answer_cases.h"

#include <chrono>

namespace vorn_test {
namespace {

constexpr auto reply_wait = std::chrono::seconds(10);
// Generous: a loaded 2-core machine under sanitizers.
constexpr auto reply_wait_limit = std::chrono::seconds(30);

template <typename Call>
auto timed(Call call)
{
	const auto start = std::chrono::steady_clock::now();
	const auto rc = call();
	const auto elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_GE(elapsed, reply_wait);
	EXPECT_LT(elapsed, reply_wait_limit);
	return rc;
}

TEST_P(NoAnswer, WaitsOutTheReplyWaitWithUntouchedOutputs)
{
	const no_answer_case &c = GetParam();
	outputs out;
	EXPECT_EQ(timed([&] { return c.call(conn, out); }), c.result);
	EXPECT_EQ(out.changed(), "");
	EXPECT_EQ(conn.daemon->received().size(), 1u) << "one command, sent once";
}

INSTANTIATE_TEST_SUITE_P(RealTime, NoAnswer, ::testing::ValuesIn(all_cases()),
			 [](const ::testing::TestParamInfo<no_answer_case> &info) {
				 return std::string(info.param.name);
			 });

} // namespace
} // namespace vorn_test
