// SPDX-License-Identifier: MIT
// os_exec when no child process can be created. Linked with --wrap=fork so
// that the next fork can be made to fail on purpose; every other fork (the
// test's own) passes through. Each case runs in a forked child of the test,
// whose standard error is captured and which has no children of its own.
#include "forked_child.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

std::atomic<bool> fail_next_fork{false};

} // namespace

extern "C" pid_t __real_fork(void);
extern "C" pid_t __wrap_fork(void);

extern "C" pid_t __wrap_fork(void)
{
	if (fail_next_fork.exchange(false)) {
		errno = EAGAIN;
		return -1;
	}
	return __real_fork();
}

namespace {

using vorn_test::child_outcome;
using vorn_test::run_forked;

class ExecForkFails : public ::testing::TestWithParam<int> {};

TEST_P(ExecForkFails, ReportsForkAndReturnsMinus1WithoutAChild)
{
	const int wait_flag = GetParam();
	const child_outcome child = run_forked([wait_flag] {
		fail_next_fork = true;
		// A program that would show on standard output had it been run.
		const int rc = os_exec("/bin/echo", "program ran", wait_flag);
		const bool fork_tried = !fail_next_fork.load();
		errno = 0;
		const bool no_child = waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
		printf("rc=%d fork_tried=%d no_child=%d\n", rc, fork_tried, no_child);
		return 0;
	});
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.out, "rc=-1 fork_tried=1 no_child=1\n");
	EXPECT_EQ(child.err, std::string("fork: ") + strerror(EAGAIN) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, ExecForkFails, ::testing::Values(0, 1),
			 [](const auto &info) { return info.param ? "waiting" : "not_waiting"; });

} // namespace
