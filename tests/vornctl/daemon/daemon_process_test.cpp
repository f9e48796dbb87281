// SPDX-License-Identifier: MIT
// vornctl's talk with the daemon, as a separate process: no daemon, the
// simulator it starts, signals and --timeout while it waits.
#include "vornctl_support.h"

#include "build_copy.h"
#include "fake_endpoint.h"
#include "other_user.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Without a daemon every query would fail alike: status stops at the first.
TEST(VornctlNoDaemon, StatusStopsAtTheFirstQuery)
{
	const std::string gone = unique_tmp_path("no-daemon");
	const finished text = vornctl(gone, {"status"});
	EXPECT_EQ(text.exit_code, 3);
	EXPECT_EQ(text.out, "daemon         " + gone + "\nrole           unavailable\n");
	const json doc = parse_json(vornctl(gone, {"--json", "status"}));
	EXPECT_EQ(doc["exit_code"], 3);
	EXPECT_FALSE(doc.contains("connection")) << doc.dump();
	EXPECT_FALSE(doc.contains("topology")) << doc.dump();
}

TEST(VornctlNoDaemon, SaysSoAndSuggestsSimulate)
{
	// The socket comes from VORN_CTRL when -p is not given.
	const std::string nowhere = unique_tmp_path("vornctl-nowhere");
	const finished text = run({vornctl_path(), "role"}, {{"VORN_CTRL", nowhere}});
	EXPECT_EQ(text.exit_code, 3);
	EXPECT_NE(text.err.find("no daemon at " + nowhere), std::string::npos) << text.err;
	EXPECT_NE(text.err.find("--simulate"), std::string::npos) << text.err;

	const finished js = vornctl("@abstract:" + nowhere, {"--json", "status"});
	EXPECT_EQ(js.exit_code, 3);
	const json doc = parse_json(js);
	EXPECT_EQ(doc["ok"], false);
	EXPECT_EQ(doc["exit_code"], 3);

	// A stream's reader takes one object a line, its end included.
	for (const char *stream : {"monitor", "wait"}) {
		const finished lines = vornctl(nowhere, {"--json", stream, "X"});
		EXPECT_EQ(lines.exit_code, 3) << stream;
		ASSERT_EQ(json_lines(lines.out).size(), 1u) << stream << ": " << lines.out;
		EXPECT_EQ(json_lines(lines.out)[0]["exit_code"], 3) << stream;
	}
}

// What stands at the socket's path, and where the path came from, are
// said: a directory is not a socket, a capture's @NAME is not the way to
// write an abstract name, and $VORN_CTRL is named when it gave the path.
TEST(VornctlNoDaemon, SaysWhatIsAtThePathAndWhereThePathCameFrom)
{
	struct path_case {
		std::vector<std::string> args;
		std::string vorn_ctrl; // empty: unset
		std::string said;
	};
	const std::string nowhere = unique_tmp_path("vornctl-nowhere");
	const std::vector<path_case> cases = {
		{{"-p", "/tmp", "role"}, "", "no daemon at /tmp: it is a directory, not a socket"},
		{{"-p", "/dev/null", "role"}, "", "no daemon at /dev/null: it is a special file, not a socket"},
		{{"-p", "@vorn-nowhere", "role"}, "",
		 "no daemon at @vorn-nowhere: no such file; an abstract socket is written @abstract:vorn-nowhere"},
		{{"role"}, nowhere, "no daemon at " + nowhere + ", the socket $VORN_CTRL names (No such file or directory)"},
		{{"role"}, "/tmp", "no daemon at /tmp, the socket $VORN_CTRL names: it is a directory, not a socket"},
		{{"-p", nowhere, "role"}, "/tmp", "no daemon at " + nowhere + " (No such file or directory)"},
	};
	for (const path_case &c : cases) {
		SCOPED_TRACE(c.said);
		const finished f = run(with({vornctl_path()}, c.args), {{"VORN_CTRL", c.vorn_ctrl}});
		EXPECT_EQ(f.exit_code, 3);
		EXPECT_NE(f.err.find(c.said), std::string::npos) << f.err;
		EXPECT_EQ(f.err.find("Connection refused"), std::string::npos) << f.err;
	}
}

TEST(VornctlSimulate, RunsAgainstASimulatorChildAndSaysWhenThereIsNone)
{
	const finished f = run({vornctl_path(), "--simulate", "status"}, {{"VORN_CTRL", "/nonexistent/sock"}});
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_NE(f.out.find("controller"), std::string::npos) << f.out;
	EXPECT_NE(f.out.find("/vornd-sim."), std::string::npos) << f.out;

	const finished missing = run({vornctl_path(), "--simulate", "--json", "role"}, {{"VORN_SIM", "/nonexistent/sim"}});
	EXPECT_EQ(missing.exit_code, 3);
	EXPECT_NE(parse_json(missing).value("error", "").find("VORN_SIM"), std::string::npos) << missing.out;
}

// A vornctl with no vornd-sim beside it (nor in a build tree's tools/sim)
// finds one on the PATH, as the Python package and the page's server do.
TEST(VornctlSimulate, FindsTheSimulatorOnThePath)
{
	build_copy lone;
	const std::string ctl = lone.of(vornctl_path());
	ASSERT_FALSE(ctl.empty());
	const std::string sim_dir = sim_program().substr(0, sim_program().rfind('/'));
	const finished found = run({ctl, "--simulate", "--json", "role"}, {{"PATH", sim_dir + ":/usr/bin:/bin"}, {"VORN_SIM", ""}});
	EXPECT_EQ(found.exit_code, 0) << found.err;
	EXPECT_EQ(parse_json(found)["ok"], true);

	const finished none = run({ctl, "--simulate", "--json", "role"}, {{"PATH", "/usr/bin:/bin"}, {"VORN_SIM", ""}});
	EXPECT_EQ(none.exit_code, 3);
	EXPECT_NE(parse_json(none).value("error", "").find("found neither beside vornctl nor on the PATH"),
		  std::string::npos)
		<< none.out;
}

// The simulator that vornctl (pid) started: its only child; -1 when none.
pid_t simulator_of(pid_t pid)
{
	const std::string children = read_file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
	return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
}

// The private directories of simulators under dir.
std::vector<std::string> simulator_dirs(const std::string &dir)
{
	std::vector<std::string> found;
	DIR *d = opendir(dir.c_str());
	while (dirent *e = d != nullptr ? readdir(d) : nullptr)
		if (std::string(e->d_name).rfind("vornd-sim.", 0) == 0)
			found.push_back(dir + "/" + e->d_name);
	if (d != nullptr)
		closedir(d);
	return found;
}

// The simulator's socket is in a directory of mode 0700 that another user
// cannot enter; the simulator runs in a process group of its own, so that
// Ctrl-C at a terminal (SIGINT to vornctl's group) reaches vornctl alone,
// which detaches and exits 0; and the simulator ends with vornctl however
// vornctl ends, SIGKILL included, removing its directory.
TEST(VornctlSimulate, TheSimulatorChildIsPrivateAndEndsWithVornctl)
{
	struct ending {
		const char *how;
		bool to_group;
		int sig;
		int exit_code; // -1: killed
	};
	if (access("/usr/bin/setsid", X_OK) != 0)
		GTEST_SKIP() << "no /usr/bin/setsid to give vornctl a process group of its own";
	for (const ending &e : {ending{"Ctrl-C at a terminal", true, SIGINT, 0}, ending{"SIGTERM", false, SIGTERM, 0},
		     ending{"SIGKILL", false, SIGKILL, -1}}) {
		SCOPED_TRACE(e.how);
		char tmp[] = "/tmp/vorn_simulate_XXXXXX";
		ASSERT_NE(mkdtemp(tmp), nullptr);
		chmod(tmp, 0755); // only the simulator's own directory keeps others out
		// setsid: vornctl leads a process group, as a shell's foreground job does.
		child monitor({"/usr/bin/setsid", vornctl_path(), "--simulate", "monitor"}, {{"TMPDIR", tmp}});
		ASSERT_TRUE(monitor.wait_for_stderr("attached", 20s));
		const pid_t pid = monitor.pid(), sim = simulator_of(pid);
		ASSERT_GT(sim, 0);
		EXPECT_EQ(getpgid(pid), pid);
		EXPECT_EQ(getpgid(sim), sim) << "the simulator shares vornctl's process group";
		const std::vector<std::string> dirs = simulator_dirs(tmp);
		ASSERT_EQ(dirs.size(), 1u);
		struct stat st{};
		EXPECT_EQ(stat(dirs[0].c_str(), &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0700u);
		const std::string address = dirs[0] + "/vornd.sock";
		EXPECT_EQ(connect_errno(address), 0);
		if (const std::optional<int> other = run_as_other_user([&] { return connect_errno(address); })) {
			EXPECT_EQ(*other, EACCES) << "another user reached " << address;
		}
		kill(e.to_group ? -pid : pid, e.sig);
		const finished f = monitor.finish(20s);
		EXPECT_EQ(f.exit_code, e.exit_code) << f.err;
		if (e.exit_code == 0) {
			EXPECT_NE(f.err.find("detached"), std::string::npos) << f.err;
		}
		for (int i = 0; i < 100 && !(process_ended(sim) && simulator_dirs(tmp).empty()); i++)
			usleep(50000);
		EXPECT_TRUE(process_ended(sim));
		EXPECT_EQ(simulator_dirs(tmp), std::vector<std::string>{});
		rmdir(tmp);
	}
}

TEST(VornctlSimulatorFaults, AThreeByteChannelScanAnswerIsALengthNotAFailure)
{
	sim_process sim({"--ch-scan-3"});
	const json doc = parse_json(vornctl(sim.path(), {"--json", "ch-scan", "5g"}));
	EXPECT_EQ(doc["ok"], true);
	EXPECT_EQ(doc["answer_length"], 3);
}

// The library's waits carry on through signals; vornctl itself ends at once
// and leaves no client socket file behind, whether the command waits in a
// blocking call (no deadline) or on the event-loop handle (--timeout,
// monitor).
TEST(VornctlSignals, EndAWaitingCommandAtOnceAndRemoveItsSocketFile)
{
	sim_process sim({"--no-answer"});
	const std::pair<std::vector<std::string>, int> cases[] = {{{"role"}, SIGINT},
								  {{"--timeout", "30", "role"}, SIGINT},
								  {{"monitor"}, SIGINT},
								  {{"wps", "wl0"}, SIGTERM},
								  {{"--timeout", "30", "wps", "wl0"}, SIGTERM},
								  {{"status"}, SIGHUP}};
	for (const auto &[args, sig] : cases) {
		SCOPED_TRACE(args.front() + " " + args.back());
		child c(with({vornctl_path(), "-p", sim.path()}, args));
		const std::string socket_file = client_socket_of(c.pid());
		ASSERT_TRUE(wait_for_file(socket_file)) << "vornctl never opened its connection";
		usleep(200000); // into the reply wait
		const auto sent = std::chrono::steady_clock::now();
		kill(c.pid(), sig);
		const finished f = c.finish(20s);
		EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
		EXPECT_EQ(f.exit_code, 128 + sig);
		EXPECT_FALSE(file_exists(socket_file));
	}
}

// vornctl's own report file lies in a directory made for it (mode 0700, a
// name nobody can guess, the path within the daemon's 29 characters), so that
// no link or file planted beforehand is where the daemon writes; the
// directory goes however vornctl ends: after the report, at --timeout, on
// a signal while the daemon's answer is late.
TEST(VornctlSignals, OwnReportsLieInAPrivateDirectoryRemovedHoweverVornctlEnds)
{
	struct report_case {
		std::vector<std::string> args;
		std::vector<std::string> sim_flags;
		const char *word; // the command word before the path
		int sig;          // sent once the daemon has the command; 0: none
		int exit_code;
		bool written = false; // the signal waits for the report file, which the daemon writes before its late answer
	};
	const report_case cases[] = {
		{{"de-dump"}, {}, "get_de_dump", 0, 0},
		{{"clients"}, {}, "dump_topology_v1 1", 0, 0},
		{{"--timeout", "1", "ch-score"}, {"--no-answer"}, "get_ch_plan_score_dump", 0, 4},
		{{"topology"}, {"--no-answer"}, "dump_topology_v1 1", SIGINT, 128 + SIGINT},
		{{"--json", "ch-scan-stats"}, {"--no-answer"}, "get_ch_scan_stats_dump", SIGTERM, 128 + SIGTERM},
		{{"de-dump"}, {"--delay-ms", "3000"}, "get_de_dump", SIGINT, 128 + SIGINT, true},
	};
	for (const report_case &c : cases) {
		SCOPED_TRACE(c.word);
		logged_sim sim(c.sim_flags);
		child ctl(with({vornctl_path(), "-p", sim.path()}, c.args));
		const std::string report = sim.after(std::string(c.word) + " ");
		ASSERT_EQ(report.rfind("/tmp/vornctl-", 0), 0u) << report;
		EXPECT_LE(report.size(), 29u);
		const std::string dir = report.substr(0, report.rfind('/'));
		if (c.sig != 0) {
			if (c.written) {
				ASSERT_TRUE(wait_for_file(report)) << "the daemon never wrote " << report;
			}
			struct stat st;
			ASSERT_EQ(lstat(dir.c_str(), &st), 0) << dir;
			EXPECT_TRUE(S_ISDIR(st.st_mode));
			EXPECT_EQ(st.st_mode & 07777, 0700u);
			EXPECT_EQ(st.st_uid, getuid());
			kill(ctl.pid(), c.sig);
		}
		const finished f = ctl.finish(20s);
		EXPECT_EQ(f.exit_code, c.exit_code) << f.err;
		EXPECT_FALSE(file_exists(dir));
		EXPECT_FALSE(file_exists(client_socket_of(ctl.pid())));
	}
}

TEST(VornctlTimeout, EndsAWaitingCommandWithExit4AndCleansUp)
{
	sim_process sim({"--no-answer"});
	for (const char *command : {"role", "steer", "topology"}) {
		SCOPED_TRACE(command);
		std::vector<std::string> args = {vornctl_path(), "-p", sim.path(), "--json", "--timeout", "1", command};
		if (std::string(command) == "steer")
			args = with(args, {"02:c1:1e:00:00:01", "02:76:6e:10:01:01"});
		const auto start = std::chrono::steady_clock::now();
		child c(args);
		const pid_t pid = c.pid();
		const finished f = c.finish(20s);
		EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
		EXPECT_EQ(f.exit_code, 4) << f.err;
		const json doc = parse_json(f);
		EXPECT_EQ(doc["exit_code"], 4);
		EXPECT_EQ(doc["command"], command);
		EXPECT_NE(doc.value("error", "").find("--timeout of 1 s"), std::string::npos);
		EXPECT_FALSE(file_exists(client_socket_of(pid)));
	}
}

// Under --timeout as without it: the bridge prints its one object and exits
// 0, monitor and wait name the exchange that got no answer.
TEST(VornctlTimeout, TheOutputsFormAndReasonDoNotDependOnIt)
{
	sim_process sim({"--no-answer"});
	const finished bridged = run_program(
		launch{{vornctl_path(), "--timeout", "1", "-p", sim.path(), "rpcd", "call", "role"}, {}, "{}", true},
		std::chrono::seconds(20));
	EXPECT_EQ(bridged.exit_code, 0) << bridged.err;
	EXPECT_EQ(bridged.err, "");
	EXPECT_EQ(std::count(bridged.out.begin(), bridged.out.end(), '\n'), 1) << bridged.out;
	EXPECT_EQ(json::parse(bridged.out, nullptr, false).value("exit_code", 0), 4) << bridged.out;

	const std::pair<std::vector<std::string>, const char *> cases[] = {
		{{"monitor"}, "monitor: no answer to ATTACH within the --timeout of 1 s"},
		{{"wait", "X"}, "wait: no answer to ATTACH within 1 s"},
		{{"wait", "--timeout", "1", "X"}, "wait: no answer to ATTACH within 1 s"},
	};
	for (const auto &[args, reason] : cases) {
		SCOPED_TRACE(args[0]);
		const finished text = vornctl(sim.path(), with({"--timeout", "1"}, args), std::chrono::seconds(20));
		EXPECT_EQ(text.exit_code, 4);
		EXPECT_NE(text.err.find(reason), std::string::npos) << text.err;
		const finished js = vornctl(sim.path(), with({"--json", "--timeout", "1"}, args), std::chrono::seconds(20));
		EXPECT_EQ(js.exit_code, 4);
		EXPECT_EQ(json_lines(js.out).back().value("error", ""), reason) << js.out;
	}
}

} // namespace
} // namespace vorn_test
