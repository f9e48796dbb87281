// SPDX-License-Identifier: MIT
// The no-answer cases (no_answer_cases.h) on a clock the test controls:
// the reply wait passes without being waited out, so that the inner loop
// sees every kind's result for a missing answer.
#include "no_answer_cases.h"
#include "virtual_time.h"

namespace vorn_test {
namespace {

TEST_P(NoAnswer, ResultAndUntouchedOutputs)
{
	const no_answer_case &c = GetParam();
	outputs out;
	int rc;
	{
		virtual_time clock;
		rc = c.call(conn, out);
	}
	EXPECT_EQ(rc, c.result);
	EXPECT_EQ(out.changed(), "");
	EXPECT_EQ(conn.daemon->received().size(), 1u) << "one command, sent once";
}

INSTANTIATE_TEST_SUITE_P(VirtualTime, NoAnswer, ::testing::ValuesIn(all_cases()),
			 [](const ::testing::TestParamInfo<no_answer_case> &info) {
				 return std::string(info.param.name);
			 });

} // namespace
} // namespace vorn_test
