// SPDX-License-Identifier: MIT
// The launcher the tests start other programs with: what reaches the
// program (arguments, environment, standard input) and what comes back
// (output, exit status, the signal that ended it), within a time bound.
#include "launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace vorn_test {
namespace {

using namespace std::chrono_literals;

launch shell(const std::string &script)
{
	launch l;
	// The word after the script becomes $0 in the shell.
	l.argv = {"/bin/sh", "-c", script, "sh"};
	return l;
}

TEST(Launcher, PassesArgumentsInputAndEnvironmentAndCollectsTheOutput)
{
	setenv("VORN_LAUNCHER_KEPT", "kept", 1);
	setenv("VORN_LAUNCHER_UNSET", "present", 1);
	// The form ${NAME-unset} gives "unset" only for a variable that does not exist. An empty one
	// would print nothing, so this tells removal from emptying.
	launch l = shell("printf '%s|%s|%s|' \"$VORN_LAUNCHER_KEPT\" \"$VORN_LAUNCHER_SET\" "
			 "\"${VORN_LAUNCHER_UNSET-unset}\"; cat; echo complaint >&2; exit 3");
	l.env = {{"VORN_LAUNCHER_SET", "set"}, {"VORN_LAUNCHER_UNSET", ""}};
	l.input = std::string("line one\nline two\n");
	const finished f = run_program(l, 20s);
	unsetenv("VORN_LAUNCHER_KEPT");
	unsetenv("VORN_LAUNCHER_UNSET");
	EXPECT_EQ(f.exit_code, 3);
	EXPECT_EQ(f.signal, 0);
	EXPECT_EQ(f.out, "kept|set|unset|line one\nline two\n");
	EXPECT_EQ(f.err, "complaint\n");
}

TEST(Launcher, WithoutInputTheProgramReadsNothing)
{
	// cat returns at once because /dev/null is at its end, leaving "end" as the whole output.
	const finished f = run_program(shell("cat; echo end"), 20s);
	EXPECT_EQ(f.exit_code, 0);
	EXPECT_EQ(f.out, "end\n");
}

TEST(Launcher, ReportsTheSignalThatEndedTheProgram)
{
	// exec lets sleep take over the shell's pid, so the signal reaches sleep itself and no
	// grandchild keeps the pipes open.
	launched_program p(shell("echo started >&2; exec sleep 30"));
	// Waiting for the text makes sure the shell is running the script before it is signalled.
	ASSERT_TRUE(p.wait_for_stderr("started", 20s));
	EXPECT_TRUE(p.running());
	p.signal(SIGTERM);
	const finished f = p.finish(20s);
	EXPECT_EQ(f.exit_code, -1);
	EXPECT_EQ(f.signal, SIGTERM);
	EXPECT_EQ(f.err, "started\n");
}

TEST(Launcher, KillsAProgramThatOutlivesTheTimeBound)
{
	const auto start = std::chrono::steady_clock::now();
	const finished f = run_program(shell("exec sleep 30"), 200ms);
	// The bound lies well under the 30 seconds of sleep, so passing shows that the 200 ms limit
	// ended the program.
	EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
	EXPECT_EQ(f.signal, SIGKILL);
}

TEST(Launcher, AProgramThatCannotBeRunEndsWith127)
{
	launch l;
	l.argv = {"/nonexistent/vorn-program"};
	// The fork succeeds and execve fails in the child, so the failure shows as a status and not as
	// an exception.
	EXPECT_EQ(run_program(l, 20s).exit_code, 127);
}

} // namespace
} // namespace vorn_test
