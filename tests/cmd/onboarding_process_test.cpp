// SPDX-License-Identifier: MIT
// The sibling tool's command lines, run against a stand-in kelbctrl that is
// first on PATH and records its arguments, one per line. PATH is changed in
// a forked child only.
#include "forked_child.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using vorn_test::child_outcome;
using vorn_test::run_forked;

struct tool_case {
	const char *name;
	std::function<int()> call;
	int tool_status;
	std::optional<std::string> arguments; // none: the tool must not run
	int result;
};

void PrintTo(const tool_case &c, std::ostream *os)
{
	*os << c.name;
}

int reset_default()
{
	return vorn_interface_bh_reset_default(nullptr);
}

std::function<int()> onboarding(const char *mode)
{
	// The lambda keeps the pointer, not a copy of the text, so mode has to outlive it; the string
	// literals passed in this file do.
	return [mode] { return vorn_interface_trigger_onboarding(nullptr, mode); };
}

// One line per argument, so "map" and "reset_default" must arrive as two words; a single quoted
// argument would be recorded on one line.
const std::string reset_arguments = "ux0\nmap\nreset_default\n";
const std::string push_button_arguments = "ux0\nwps_pbc\n";
const std::string ethernet_arguments = "ux0\nmap\nset_bh_type\neth\n";

// The first character of the mode picks the line: "1 eth" still means push button and "0x"
// ethernet, while " 1" starts with a space and runs nothing. Exit statuses 1, 3 and 255 all have
// to come back as -1.
const tool_case tool_cases[] = {
	{"reset_default", reset_default, 0, reset_arguments, 0},
	{"reset_default_tool_fails", reset_default, 3, reset_arguments, -1},
	{"push_button", onboarding("1"), 0, push_button_arguments, 0},
	{"push_button_rest_of_mode_ignored", onboarding("1 eth"), 0, push_button_arguments, 0},
	{"push_button_tool_fails", onboarding("1"), 1, push_button_arguments, -1},
	{"ethernet_backhaul", onboarding("0"), 0, ethernet_arguments, 0},
	{"ethernet_backhaul_tool_fails", onboarding("0x"), 255, ethernet_arguments, -1},
	{"other_mode", onboarding("2"), 0, std::nullopt, -1},
	{"empty_mode", onboarding(""), 0, std::nullopt, -1},
	{"leading_space_mode", onboarding(" 1"), 0, std::nullopt, -1},
};

class tool_directory : public ::testing::Test {
protected:
	void SetUp() override
	{
		dir = vorn_test::make_tmp_dir("vorn_tool_");
		log = dir + "/arguments";
	}

	void TearDown() override { fs::remove_all(dir); }

	void install_stand_in(int status)
	{
		const std::string tool = dir + "/kelbctrl";
		// The script appends to the log, so a second run of the tool would show up as extra lines.
		// The temporary stream is closed at the end of this statement, which leaves the script
		// complete and no longer open for writing when the child runs it.
		std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log << "'\nexit " << status
				    << "\n";
		fs::permissions(tool, fs::perms::owner_all);
	}

	// PATH holds the tool's directory alone: the shell itself is found by
	// its absolute path, the tool only through PATH.
	child_outcome run_with_path(const std::function<int()> &call)
	{
		return run_forked([&] {
			setenv("PATH", dir.c_str(), 1);
			return call();
		});
	}

	std::optional<std::string> recorded_arguments() const
	{
		// No log means that the tool never ran, which the cases write as std::nullopt.
		if (!fs::exists(log))
			return std::nullopt;
		return vorn_test::read_file(log);
	}

	std::string dir;
	std::string log;
};

// WithParamInterface adds only the parameter; tool_directory already derives from Test, and
// TestWithParam would bring in a second Test base.
class ToolLine : public tool_directory, public ::testing::WithParamInterface<tool_case> {};

TEST_P(ToolLine, RunsTheFixedLineAndReportsItsExitStatus)
{
	const tool_case &c = GetParam();
	install_stand_in(c.tool_status);
	const child_outcome child = run_with_path(c.call);
	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), c.result);
	EXPECT_EQ(recorded_arguments(), c.arguments);
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolLine, ::testing::ValuesIn(tool_cases),
			 [](const auto &info) { return std::string(info.param.name); });

using MissingTool = tool_directory;

TEST_F(MissingTool, IsAFailureForEveryLine)
{
	// The first element is wrapped explicitly because a braced list in a range-for needs elements
	// of one type.
	for (const auto &call : {std::function<int()>(reset_default), onboarding("1"), onboarding("0")}) {
		const child_outcome child = run_with_path(call);
		ASSERT_TRUE(child.exited());
		EXPECT_EQ(child.result(), VORN_FAILED);
		EXPECT_NE(child.err.find("kelbctrl"), std::string::npos) << child.err;
	}
}

} // namespace
