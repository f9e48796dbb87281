// Runs a piece of a test in a new process started from the test program
// itself, so that process-wide state (the client socket counter, the clock
// selection, the working directory) starts as it does when the library is
// loaded, and whatever the piece changes dies with it.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace vorn_test {

// Ends the child with status 1 after printing its failures on standard
// error, which is the stream the parent shows when the child fails.
[[noreturn]] inline void exit_with_results(const ::testing::TestPartResultArray &results)
{
	int status = 0;
	for (int i = 0; i < results.size(); i++) {
		const ::testing::TestPartResult &r = results.GetTestPartResult(i);
		if (!r.failed())
			continue;
		fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
			r.message());
		status = 1;
	}
	_exit(status);
}

// body may use EXPECT_* and ASSERT_*, also on threads of its own.
template <class Body>
void in_fresh_process(Body body)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(
		{
			::testing::TestPartResultArray results;
			{
				::testing::ScopedFakeTestPartResultReporter reporter(
					::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
				body();
			}
			exit_with_results(results);
		},
		::testing::ExitedWithCode(0), "");
}

} // namespace vorn_test
