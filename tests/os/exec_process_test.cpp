// SPDX-License-Identifier: MIT
// os_exec runs in a forked child of the test, which then owns the
// program's process and collects it where the test needs its status.
#include "forked_child.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>

namespace {

namespace fs = std::filesystem;
using vorn_test::child_outcome;
using vorn_test::run_forked;

// A program that prints how many arguments it got and each one in brackets.
class argument_recorder : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir = vorn_test::make_tmp_dir("vorn_exec_");
		program = dir + "/recorder";
		std::ofstream(program) << "#!/bin/sh\necho \"$#\"\nfor a; do printf '[%s]\\n' \"$a\"; done\n";
		fs::permissions(program, fs::perms::owner_all);
	}
	void TearDown() override { fs::remove_all(dir); }

	child_outcome exec_and_wait(const std::string &arg)
	{
		return run_forked([&] { return os_exec(program.c_str(), arg.c_str(), 1); });
	}

	std::string dir;
	std::string program;
};

struct words_case {
	const char *name;
	std::string arg;
	std::string recorded;
};

void PrintTo(const words_case &c, std::ostream *os)
{
	*os << c.name;
}

std::string numbered_words(int n)
{
	std::string text;
	for (int i = 1; i <= n; i++)
		text += "w" + std::to_string(i) + " ";
	return text;
}

std::string recorded_words(int n)
{
	std::string text = std::to_string(n) + "\n";
	for (int i = 1; i <= n; i++)
		text += "[w" + std::to_string(i) + "]\n";
	return text;
}

const words_case words_cases[] = {
	{"blanks_around_and_between", "  one   two  ", "2\n[one]\n[two]\n"},
	{"empty", "", "0\n"},
	{"blanks_only", "    ", "0\n"},
	{"tabs_quotes_and_backslashes_belong_to_words", "a\tb \"c d\" 'e\\n", "4\n[a\tb]\n[\"c]\n[d\"]\n['e\\n]\n"},
	{"twenty_nine_words", numbered_words(29), recorded_words(29)},
	{"thirty_five_words_pass_twenty_nine", numbered_words(35), recorded_words(29)},
};

class ExecWords : public argument_recorder, public ::testing::WithParamInterface<words_case> {};

TEST_P(ExecWords, SplitsAtBlanksOnly)
{
	const child_outcome child = exec_and_wait(GetParam().arg);
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), 0);
	EXPECT_EQ(child.out, GetParam().recorded);
	EXPECT_EQ(child.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ExecWords, ::testing::ValuesIn(words_cases),
			 [](const auto &info) { return std::string(info.param.name); });

// The whole vector the program gets, slot 0 included, as the kernel keeps it
// for the process: every slot followed by a NUL. The recorder above cannot
// show slot 0, which the kernel replaces for a #! script; cat can, reading
// its own /proc/self/cmdline. The test directory is the working directory,
// and ./reader a link to cat there.
struct vector_case {
	const char *name;
	std::string program;
	std::string arg;
	std::vector<std::string> words;
};

void PrintTo(const vector_case &c, std::ostream *os)
{
	*os << c.name;
}

const vector_case vector_cases[] = {
	{"absolute_path", "/bin/cat", "/proc/self/cmdline", {"/proc/self/cmdline"}},
	{"path_not_normalised", "/bin//./cat", "  /proc/self/cmdline ", {"/proc/self/cmdline"}},
	{"relative_path_through_a_link", "./reader", "/proc/self/cmdline /dev/null",
	 {"/proc/self/cmdline", "/dev/null"}},
};

class ExecVector : public argument_recorder, public ::testing::WithParamInterface<vector_case> {
protected:
	void SetUp() override
	{
		argument_recorder::SetUp();
		fs::create_symlink("/bin/cat", dir + "/reader");
	}
};

TEST_P(ExecVector, SlotZeroIsTheProgramPathAsPassed)
{
	const vector_case &c = GetParam();
	const child_outcome child = run_forked([&] {
		if (chdir(dir.c_str()) != 0)
			return 1;
		return os_exec(c.program.c_str(), c.arg.c_str(), 1);
	});
	std::string expected = c.program + '\0';
	for (const std::string &word : c.words)
		expected += word + '\0';
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), 0);
	EXPECT_EQ(child.out, expected);
	EXPECT_EQ(child.err, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, ExecVector, ::testing::ValuesIn(vector_cases),
			 [](const auto &info) { return std::string(info.param.name); });

TEST(ExecMissingProgram, ReportsExecvAndEndsWithStatus127)
{
	const child_outcome child = run_forked([] {
		// Still buffered when os_exec forks: a second copy of it would show
		// that the program's process flushed what it inherited.
		printf("before ");
		const int rc = os_exec("/nonexistent/vorn-program", "a b", 0);
		int status = 0;
		const pid_t collected = waitpid(-1, &status, 0);
		printf("rc=%d collected=%d exited=%d status=%d pid=%d\n", rc, collected > 0,
		       WIFEXITED(status), WEXITSTATUS(status), static_cast<int>(getpid()));
		return 0;
	});
	ASSERT_TRUE(child.exited());
	// One line, from the caller only: the program's process never got back
	// into the caller's code.
	EXPECT_EQ(child.out, "before rc=0 collected=1 exited=1 status=127 pid=" +
				     std::to_string(child.pid) + "\n");
	EXPECT_EQ(child.err, "execv: No such file or directory\n");
}

TEST(ExecWaitFlag, NonZeroCollectsTheChild)
{
	const child_outcome child = run_forked([] {
		const int rc = os_exec("/nonexistent/vorn-program", "", 1);
		errno = 0;
		const bool none_left = waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
		return rc == 0 && none_left ? 0 : 1;
	});
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), 0);
	EXPECT_EQ(child.err, "execv: No such file or directory\n");
}

// cat blocks on its input until the child closes the pipe's other end
// (kept from cat by close-on-exec), so a wait for it would never return.
TEST(ExecWaitFlag, ZeroReturnsAtOnce)
{
	const child_outcome child = run_forked([] {
		int input[2];
		if (pipe2(input, O_CLOEXEC) != 0 || dup2(input[0], STDIN_FILENO) < 0)
			return 1;
		close(input[0]);
		const int rc = os_exec("/bin/cat", "", 0);
		const bool still_running = waitpid(-1, nullptr, WNOHANG) == 0;
		if (write(input[1], "fed\n", 4) != 4)
			return 2;
		close(input[1]);
		int status = 0;
		const bool ended_well = waitpid(-1, &status, 0) > 0 && WIFEXITED(status) &&
					WEXITSTATUS(status) == 0;
		return rc == 0 && still_running && ended_well ? 0 : 3;
	});
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), 0);
	EXPECT_EQ(child.out, "fed\n");
}

} // namespace
