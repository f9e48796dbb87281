// SPDX-License-Identifier: MIT
// What the senders make of the daemon's answer: its content never matters,
// a failed exchange is -1.
#include "senders.h"

namespace {

using vorn_test::connected_ok;
using vorn_test::sender;

class ExchangeOutcome : public connected_ok, public ::testing::WithParamInterface<sender> {};

TEST_P(ExchangeOutcome, AnyAnswerIsSuccess)
{
	const std::string answers[] = {"", "ERROR", std::string(100, 'e'), std::string("\0\0", 2)};
	for (const std::string &answer : answers) {
		daemon->script(vorn_test::answer_with(answer));
		EXPECT_EQ(GetParam().call(ctrl), 0) << "answer of " << answer.size() << " bytes";
	}
}

TEST_P(ExchangeOutcome, FailedSendIsMinusOne)
{
	lose_daemon();
	EXPECT_EQ(GetParam().call(ctrl), VORN_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Senders, ExchangeOutcome, ::testing::ValuesIn(vorn_test::senders),
			 vorn_test::sender_name);

} // namespace
