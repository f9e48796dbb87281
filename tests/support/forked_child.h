// SPDX-License-Identifier: MIT
// Runs a piece of test code in a child process, so that what it changes for
// the whole process (working directory, environment, standard output,
// children, the library's process-wide state) stays there.
//
// run_forked: a forked copy of the test, its standard output and error
// captured, its result brought back. in_fresh_process: a process started
// anew from the test program, so that process-wide state (the client socket
// counter, the clock selection) starts as it does when the library is
// loaded; the piece may use EXPECT_* and ASSERT_*.
#pragma once

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace vorn_test {

struct child_outcome {
	pid_t pid = -1;
	bool completed = false; // the body returned
	int code = -1;          // what it returned
	std::string out;        // everything written to standard output
	std::string err;        // everything written to standard error

	// Kept for the callers' wording: the body ran to its end.
	bool exited() const { return completed; }
	int result() const { return code; }
};

// body's result travels in shared memory, not in the exit status, which a
// memory checker may replace in a child of a threaded process.
child_outcome run_forked(const std::function<int()> &body);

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
