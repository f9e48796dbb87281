// What the senders make of the daemon's answer: its content never matters,
// a failed exchange is -1.
#include "senders.h"

namespace {

using vorn_test::connected_endpoint;
using vorn_test::sender;

class exchange_outcome : public connected_endpoint, public ::testing::WithParamInterface<sender> {};

TEST_P(exchange_outcome, AnyAnswerIsSuccess)
{
	const std::string answers[] = {"", "ERROR", std::string(100, 'e'), std::string("\0\0", 2)};
	for (const std::string &answer : answers) {
		endpoint->script(vorn_test::answer_with(answer));
		EXPECT_EQ(GetParam().call(ctrl), 0) << "answer of " << answer.size() << " bytes";
	}
}

TEST_P(exchange_outcome, FailedSendIsMinusOne)
{
	daemon_gone();
	EXPECT_EQ(GetParam().call(ctrl), -1);
}

INSTANTIATE_TEST_SUITE_P(senders, exchange_outcome, ::testing::ValuesIn(vorn_test::senders),
			 vorn_test::sender_name);

} // namespace
