// SPDX-License-Identifier: MIT
// Each event-loop call against its blocking function: for the same answers
// (and the same failures) the same result, the same decoded values and the
// same datagrams on the wire.
#include "paired_cases.h"

#include "connection.h"
#include "fake_endpoint.h"

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

using namespace vorn_test;

std::string bytes(std::initializer_list<unsigned char> b)
{
	return std::string(b.begin(), b.end());
}

// Answers that tell every kind apart: acknowledged or not, 3 bytes or
// other lengths, a refusal, byte values past 0x7f, whole client records,
// an answer longer than any capacity, and events before the answer.
std::vector<reaction> answers()
{
	return {
		answer_with("OK"),
		answer_with("OK\n"),
		answer_with("O"),
		answer_with(""),
		answer_with("FAIL refused\n"),
		answer_with("abc"),
		answer_with(bytes({0xff, 1, 2, 3, 0x80, 5, 6})),
		answer_with(std::string(52, '\x05')),
		answer_with(std::string(5000, 'x')),
		reaction{std::chrono::milliseconds(0), {"<3>EVENT one", "<3>EVENT two"}, std::string("OK")},
	};
}

class AsyncMatchesBlocking : public ::testing::TestWithParam<paired_case> {
protected:
	connection blocking;
	std::unique_ptr<fake_endpoint> async_daemon = std::make_unique<fake_endpoint>();
	async_handle async{async_daemon->address()};

	outputs run_async()
	{
		const size_t before = async.outcomes.size();
		const uint32_t id = GetParam().async(async.get(), async_handle::record, &async);
		EXPECT_NE(id, 0u);
		EXPECT_EQ(async.outcomes.size(), before) << "the callback ran inside the queueing call";
		EXPECT_TRUE(async.run_until_outcomes(before + 1));
		return outputs_of(GetParam(), async.outcome(id));
	}
};

TEST_P(AsyncMatchesBlocking, ForEveryAnswer)
{
	const paired_case &c = GetParam();
	for (const reaction &r : answers()) {
		SCOPED_TRACE(r.answer ? "answer of " + std::to_string(r.answer->size()) + " bytes: " + r.answer->substr(0, 12)
				      : "no answer");
		write_file(dump_file(), "report\nof the daemon\n");
		if (c.sends) {
			blocking.daemon->script(r);
			async_daemon->script(r);
		}
		::testing::internal::CaptureStdout();
		const outputs want = c.blocking(blocking.ctrl);
		const std::string printed = ::testing::internal::GetCapturedStdout();
		::testing::internal::CaptureStdout();
		const outputs got = run_async();
		EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
		EXPECT_EQ(got, want);
	}
	EXPECT_EQ(async_daemon->received(), blocking.daemon->received());
	unlink(dump_file().c_str());
}

TEST_P(AsyncMatchesBlocking, WhenTheDaemonIsGone)
{
	blocking.lose_daemon();
	async_daemon.reset();
	write_file(dump_file(), "report");
	::testing::internal::CaptureStdout();
	const outputs want = GetParam().blocking(blocking.ctrl);
	const std::string printed = ::testing::internal::GetCapturedStdout();
	::testing::internal::CaptureStdout();
	EXPECT_EQ(run_async(), want);
	EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
	unlink(dump_file().c_str());
}

std::string case_name(const ::testing::TestParamInfo<paired_case> &info)
{
	std::string name;
	for (const char *p = info.param.name; *p != '\0'; p++)
		name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
	return name;
}

INSTANTIATE_TEST_SUITE_P(Commands, AsyncMatchesBlocking, ::testing::ValuesIn(paired_cases()), case_name);

} // namespace
