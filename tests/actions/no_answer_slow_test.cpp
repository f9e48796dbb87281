// A datagram the daemon never answers: the reply wait runs out after 10 s.
#include "senders.h"

#include <chrono>

namespace {

using vorn_test::connected_endpoint;
using vorn_test::sender;

class no_answer : public connected_endpoint, public ::testing::WithParamInterface<sender> {};

TEST_P(no_answer, EndsAfterTheReplyWait)
{
	endpoint->set_default(vorn_test::no_answer());
	const auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(GetParam().call(ctrl), GetParam().unanswered_result);
	const auto elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_GE(elapsed, std::chrono::seconds(10));
	EXPECT_LT(elapsed, std::chrono::seconds(30));
}

INSTANTIATE_TEST_SUITE_P(senders, no_answer, ::testing::ValuesIn(vorn_test::senders),
			 vorn_test::sender_name);

} // namespace
