// SPDX-License-Identifier: MIT
// vornctl against vornd-sim's fault knobs and slow paths: these wait out the
// library's real-time limits (10 s reply wait, 5 s busy retry, 1 s polls).
#include "vornctl_support.h"

#include "fake_endpoint.h"
#include "queue_filler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <regex>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using clock_type = std::chrono::steady_clock;

struct timed {
	finished result;
	std::chrono::milliseconds elapsed;
};

timed timed_vornctl(const std::string &path, const std::vector<std::string> &args)
{
	const auto start = clock_type::now();
	finished f = vornctl(path, args, 120s);
	return {f, std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start)};
}

// Every command kind gives exit 4 when the daemon does not answer, so that
// a script tests for one code, monitor's and wait's ATTACH included; the
// commands wait side by side. Within a longer --timeout the handle's own
// reply wait ends the call: vornctl's wait wakes for it.
TEST(VornctlNoAnswer, EveryKindExits4AfterTheReplyWait)
{
	sim_process sim({"--no-answer"});
	const std::vector<std::vector<std::string>> commands = {
		{"role"},
		{"steer", "02:c1:1e:00:00:01", "02:76:6e:10:01:01"},
		{"topology"},
		{"scan", "5g", "36"},
		{"send-data", "x", "y", "--hex", "00"},
		{"wps", "wl0"},
		{"clients"},
		{"de-stats", "all"},
		{"ch-scan", "5g"},
		{"priority", "1", "2"},
		{"scan-result", "5g"},
		{"--json", "rssi-thresh", "-70"},
		{"monitor"},
		{"wait", "X"},
		{"role", "--timeout", "30"},
		{"monitor", "--timeout", "30"},
	};
	std::vector<std::unique_ptr<child>> running;
	const auto start = clock_type::now();
	for (const auto &args : commands) {
		std::vector<std::string> argv = {vornctl_path(), "-p", sim.path()};
		argv.insert(argv.end(), args.begin(), args.end());
		running.push_back(std::make_unique<child>(argv));
	}
	for (size_t i = 0; i < commands.size(); i++) {
		SCOPED_TRACE(commands[i][0] + " " + commands[i].back());
		const finished f = running[i]->finish(60s);
		const bool attaches = commands[i][0] == "monitor" || commands[i][0] == "wait";
		EXPECT_EQ(f.exit_code, 4) << f.err;
		EXPECT_NE(f.err.find(std::string("no answer ") + (attaches ? "to ATTACH " : "") + "from the daemon within 10 s"),
			  std::string::npos)
			<< f.err;
	}
	EXPECT_GE(clock_type::now() - start, 10s);
	EXPECT_LT(clock_type::now() - start, 40s);
}

// One rule for every command: --timeout S ends the run after S seconds,
// a command's own limit notwithstanding when that is longer. wait exits 4
// (its event did not come); monitor and capture end as at their --count or
// --duration, with their summary and exit 0. The rows run side by side.
TEST(VornctlTimeout, EndsEveryRunAfterItsSeconds)
{
	struct timeout_case {
		std::vector<std::string> args;
		int exit_code;
		const char *said; // in the last JSON line
	};
	sim_process sim;
	const std::string dir = make_tmp_dir("vornctl-timeout");
	const std::vector<timeout_case> cases = {
		{{"monitor", "NOSUCH-EVENT", "--count", "1"}, 0, "\"events\":0"},
		{{"monitor", "--count", "1000000"}, 0, "\"command\":\"monitor\""},
		{{"wait", "NOSUCH-EVENT"}, 4, "none of the events came within 2 s"},
		{{"wait", "NOSUCH-EVENT", "--timeout", "30"}, 4, "none of the events came within 2 s"},
		{{"capture", "--listen", dir + "/relay.sock", "--duration", "30"}, 0, "\"command\":\"capture\""},
	};
	std::vector<std::unique_ptr<child>> running;
	const auto start = clock_type::now();
	for (const timeout_case &c : cases)
		running.push_back(std::make_unique<child>(with({vornctl_path(), "-p", sim.path(), "--json", "--timeout", "2"}, c.args)));
	for (size_t i = 0; i < cases.size(); i++) {
		SCOPED_TRACE(cases[i].args[0] + " " + cases[i].args.back());
		const finished f = running[i]->finish(40s);
		EXPECT_EQ(f.exit_code, cases[i].exit_code) << f.err;
		const std::vector<json> lines = json_lines(f.out);
		const std::string last = lines.empty() ? "" : lines.back().dump();
		EXPECT_NE(last.find(cases[i].said), std::string::npos) << f.out;
	}
	EXPECT_GE(clock_type::now() - start, 2s);
	EXPECT_LT(clock_type::now() - start, 20s);
	rmdir(dir.c_str());
}

// After the 5 s of retries, which the handle's retry timer ends within a
// longer --timeout; a shorter --timeout ends the retries first.
TEST(VornctlBusy, AFullDaemonQueueGivesTheBusyExitCode)
{
	struct busy_case {
		std::vector<std::string> args;
		int exit_code;
		std::chrono::seconds at_least;
		const char *said;
	};
	const busy_case cases[] = {
		{{"--json", "role"}, 5, 5s, "busy"},
		{{"--json", "--timeout", "20", "role"}, 5, 5s, "busy"},
		{{"--json", "--timeout", "1", "role"}, 4, 1s, "no answer within the --timeout of 1 s"},
	};
	sim_process sim({"--stall-ms", "-1"});
	const queue_filler filler(sim.path());
	for (const busy_case &c : cases) {
		SCOPED_TRACE(c.exit_code);
		const timed t = timed_vornctl(sim.path(), c.args);
		EXPECT_EQ(t.result.exit_code, c.exit_code) << t.result.err;
		EXPECT_GE(t.elapsed, c.at_least);
		EXPECT_LT(t.elapsed, c.at_least + 25s);
		if (c.exit_code == 4) {
			EXPECT_LT(t.elapsed, 5s);
		}
		const json doc = json::parse(t.result.out);
		EXPECT_EQ(doc["exit_code"], c.exit_code);
		EXPECT_NE(doc.value("error", "").find(c.said), std::string::npos) << t.result.out;
	}
}

TEST(VornctlScan, ResultPollWaitsOutTheWaitingAnswersAndShowsTheResults)
{
	sim_process sim({"--waiting-polls", "2"});
	ASSERT_EQ(vornctl(sim.path(), {"scan", "5g", "36"}).exit_code, 0);
	const timed text = timed_vornctl(sim.path(), {"scan-result", "5g"});
	EXPECT_EQ(text.result.exit_code, 0) << text.result.err;
	EXPECT_EQ(text.result.out.rfind("RESULTS scan 5g ch=36", 0), 0u) << text.result.out;
	EXPECT_GE(text.elapsed, 2s);
	EXPECT_LT(text.elapsed, 30s);

	// The library's own lines stay off a JSON standard output.
	ASSERT_EQ(vornctl(sim.path(), {"scan-noise", "5g"}).exit_code, 0);
	const finished js = vornctl(sim.path(), {"--json", "scan-result", "5g"});
	const json doc = json::parse(js.out);
	EXPECT_EQ(doc["waiting_polls"], 2);
	EXPECT_EQ(doc["ready"], true);
}

// --timeout bounds the result poll as a whole, its polls and pauses, not
// each poll's wait for its answer.
TEST(VornctlScan, TheTimeoutBoundsTheWholeResultPoll)
{
	sim_process sim({"--waiting-polls", "10"});
	ASSERT_EQ(vornctl(sim.path(), {"scan", "5g", "36"}).exit_code, 0);
	const timed t = timed_vornctl(sim.path(), {"--json", "--timeout", "2", "scan-result", "5g"});
	EXPECT_EQ(t.result.exit_code, 4) << t.result.err;
	EXPECT_GE(t.elapsed, 2s);
	EXPECT_LT(t.elapsed, 4s);
	EXPECT_EQ(json::parse(t.result.out).value("error", ""), "scan-result: no answer within the --timeout of 2 s")
		<< t.result.out;
}

// --timeout bounds the wait for kelbctrl as well; a tool that hangs is left
// to end on its own (with its output closed, so that nothing here waits
// for it), and one that ends after the deadline makes no difference.
TEST(VornctlKelbctrl, TheTimeoutEndsTheWaitForAToolThatHangs)
{
	const std::string dir = make_tmp_dir("vornctl-bin");
	const std::string tool = dir + "/kelbctrl";
	std::ofstream(tool) << "#!/bin/sh\nexec sleep 4 </dev/null >/dev/null 2>&1\n";
	chmod(tool.c_str(), 0700);
	const finished f = run({vornctl_path(), "-p", "/nonexistent/sock", "--json", "--timeout", "1", "bh-reset"},
			       {{"PATH", dir + ":" + std::getenv("PATH")}});
	EXPECT_EQ(f.exit_code, 4) << f.err;
	EXPECT_EQ(json::parse(f.out).value("error", ""), "bh-reset: kelbctrl did not end within the --timeout of 1 s")
		<< f.out;
	unlink(tool.c_str());
	rmdir(dir.c_str());
}

// On a terminal the poll count shows on standard error as it grows.
TEST(VornctlScan, ProgressIsShownOnATerminal)
{
	sim_process sim({"--waiting-polls", "2"});
	ASSERT_EQ(vornctl(sim.path(), {"scan", "5g"}).exit_code, 0);
	const finished f = run_on_terminal({vornctl_path(), "-p", sim.path(), "scan-result", "5g"});
	const std::string &screen = f.out;
	EXPECT_EQ(f.exit_code, 0);
	EXPECT_NE(screen.find("poll 1 of 60"), std::string::npos) << screen;
	EXPECT_NE(screen.find("poll 2 of 60"), std::string::npos) << screen;
	EXPECT_NE(screen.find("RESULTS scan 5g"), std::string::npos) << screen;
}

std::string client_socket_of(pid_t pid, int number)
{
	return "/tmp/vorn_ctrl" + std::to_string(pid) + "-" + std::to_string(number);
}

// A program slower than the events: monitor prints them all at once, the
// program gets every one of them in order, and the run past 1 s is reported.
TEST(VornctlExec, ASlowProgramGetsEveryEventInOrderWhileMonitorGoesOn)
{
	const script prog("case \"$4\" in 1/*) sleep 1.2;; *) sleep 0.1;; esac; echo \"$3\" >> \"$(dirname \"$0\")/log\"\n");
	sim_process sim({"--burst-on-attach", "20"});
	child monitor({vornctl_path(), "-p", sim.path(), "--json", "monitor", "-n", "20", "--exec", prog.path()});
	ASSERT_TRUE(monitor.wait_for_stdout("\"part\":\"20/20\"", 20s));
	EXPECT_LT(file_lines(prog.log()).size(), 20u); // printing did not wait for the program
	const finished f = monitor.finish(60s);
	EXPECT_EQ(f.exit_code, 0) << f.err;
	const std::vector<std::string> ran = file_lines(prog.log());
	ASSERT_EQ(ran.size(), 20u);
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(ran[static_cast<size_t>(i)], std::to_string(i + 1));
	const std::vector<nlohmann::json> lines = json_lines(f.out);
	ASSERT_EQ(lines.size(), 21u) << f.out;
	EXPECT_EQ(lines[20]["exec_runs"], 20);
	EXPECT_EQ(lines[20]["exec_slow"], 1);
	EXPECT_EQ(lines[20]["exec_failed"], 0);
	EXPECT_EQ(lines[20]["exec_dropped"], 0);
	EXPECT_NE(f.err.find("still runs after 1000 ms for BURST"), std::string::npos) << f.err;
}

// While the program is held up, events beyond the 1000 that wait push out
// the oldest; the socket is read all the while, so none is lost before.
TEST(VornctlExec, EventsBeyondTheQueueBoundPushOutTheOldest)
{
	const script prog("while [ ! -e \"$(dirname \"$0\")/gate\" ]; do sleep 0.05; done\n"
			  "echo \"$3\" >> \"$(dirname \"$0\")/log\"\n");
	sim_process sim({"--burst-on-attach", "1"});
	child monitor({vornctl_path(), "-p", sim.path(), "--json", "monitor", "-n", "1101", "--exec", prog.path()});
	ASSERT_TRUE(monitor.wait_for_stdout("\"part\":\"1/1\"", 20s)); // its program waits for the gate
	for (int i = 1; i <= 11; i++) { // the output read as it comes, so that monitor never waits for it
		ASSERT_EQ(vornctl(sim.path(), {"raw", "SIM burst 100"}).exit_code, 0);
		ASSERT_TRUE(monitor.wait_for_stdout("\"seq\":" + std::to_string(1 + 100 * i) + ",", 20s));
	}
	EXPECT_TRUE(monitor.wait_for_stderr("events behind; dropping the oldest", 5s));
	std::ofstream(prog.gate()) << "";
	const finished f = monitor.finish(120s);
	EXPECT_EQ(f.exit_code, 0) << f.err;
	const std::vector<std::string> ran = file_lines(prog.log());
	ASSERT_EQ(ran.size(), 1001u);
	EXPECT_EQ(ran[0], "1");
	for (size_t i = 1; i < ran.size(); i++)
		ASSERT_EQ(ran[i], std::to_string(i + 101));
	const nlohmann::json summary = json_lines(f.out).back();
	EXPECT_EQ(summary["events"], 1101);
	EXPECT_EQ(summary["exec_runs"], 1001);
	EXPECT_EQ(summary["exec_dropped"], 100);
}

// A daemon killed and started again on the same socket: monitor notices
// within a second, closes the events socket (its handle's second; the
// first is for commands), marks the loss, attaches anew once the daemon is
// back, marks the gap's end and shows the new daemon's events. The marks
// are lines of the stream, so that a reader of standard output alone sees
// the loss while it lasts.
TEST(VornctlReconnect, ARestartedDaemonIsAttachedAgainAfterAMarker)
{
	auto sim = std::make_unique<sim_process>(std::vector<std::string>{"--burst-on-attach", "1"});
	const std::string path = sim->path();
	child monitor({vornctl_path(), "-p", path, "--json", "monitor", "--probe-interval", "1"});
	ASSERT_TRUE(monitor.wait_for_stdout("BURST", 20s));
	sim->end(SIGKILL);
	ASSERT_TRUE(monitor.wait_for_stdout("\"event\":\"VORN-DAEMON-GONE\"", 10s));
	ASSERT_TRUE(monitor.wait_for_stderr("went away; trying again every second", 10s));
	usleep(1500000); // a try or two finds no daemon
	EXPECT_FALSE(file_exists(client_socket_of(monitor.pid(), 2)));
	sim = std::make_unique<sim_process>(std::vector<std::string>{"--burst-on-attach", "1"}, path);
	ASSERT_TRUE(monitor.wait_for_stdout("VORN-RECONNECTED", 10s));
	ASSERT_EQ(vornctl(path, {"raw", "SIM burst 2"}).exit_code, 0);
	ASSERT_TRUE(monitor.wait_for_stdout("\"part\":\"2/2\"", 10s));
	kill(monitor.pid(), SIGINT);
	const finished f = monitor.finish(20s);
	EXPECT_EQ(f.exit_code, 0) << f.err;
	const std::vector<nlohmann::json> lines = json_lines(f.out);
	ASSERT_EQ(lines.size(), 7u) << f.out;
	EXPECT_EQ(lines[0]["raw"], "<3>BURST 1 1/1");
	const std::regex time(R"(\d{4}-\d\d-\d\dT[\d:]{8}\.\d{3}Z)");
	for (const auto &[at, name] : {std::pair{1, "VORN-DAEMON-GONE"}, std::pair{2, "VORN-RECONNECTED"}}) {
		EXPECT_EQ(lines[at].size(), 2u) << lines[at].dump();
		EXPECT_EQ(lines[at]["event"], name);
		EXPECT_TRUE(std::regex_match(lines[at]["time"].get<std::string>(), time));
	}
	EXPECT_EQ(lines[3]["raw"], "<3>BURST 1 1/1");
	EXPECT_EQ(lines[5]["raw"], "<3>BURST 3 2/2");
	EXPECT_EQ(lines[6]["events"], 4);
	EXPECT_EQ(lines[6]["reconnects"], 1);
	EXPECT_NE(f.err.find("attached again; events may have been missed"), std::string::npos) << f.err;
}

TEST(VornctlReconnect, NoReconnectExits3WhenTheDaemonGoesAway)
{
	sim_process sim;
	child monitor({vornctl_path(), "-p", sim.path(), "monitor", "--no-reconnect", "--probe-interval", "1"});
	ASSERT_TRUE(monitor.wait_for_stderr("attached", 20s));
	sim.end(SIGTERM);
	const finished f = monitor.finish(20s);
	EXPECT_EQ(f.exit_code, 3) << f.err;
	EXPECT_NE(f.out.find("  VORN-DAEMON-GONE\n"), std::string::npos) << f.out;
	EXPECT_NE(f.err.find("monitor: the daemon at " + sim.path() + " went away"), std::string::npos) << f.err;
	EXPECT_FALSE(file_exists(client_socket_of(monitor.pid(), 1)));
}

// A flood: events as fast as the client's queue takes them, so that its
// socket never drains.
const std::vector<std::string> flood = {"<3>FLOOD 1"};

// Under a flood monitor ends at once on SIGTERM, and with --exec it keeps
// running the program while the flood goes on.
TEST(VornctlFlood, MonitorEndsOnSigtermAndRunsItsProgramUnderAFlood)
{
	for (const bool exec : {false, true}) {
		SCOPED_TRACE(exec ? "--exec" : "no --exec");
		const script prog("echo \"$2\" >> \"$(dirname \"$0\")/log\"\n");
		fake_endpoint daemon;
		daemon.set_default(answer_with("OK\n")); // ATTACH, DETACH
		// Standard output to /dev/null: a pipe the test read would slow
		// vornctl down to the test's pace.
		child monitor({"/bin/sh", "-c", "exec \"$@\" >/dev/null", "sh", vornctl_path(), "-p", daemon.address(),
			       "monitor", "--exec", exec ? prog.path() : "/bin/true"});
		ASSERT_TRUE(monitor.wait_for_stderr("attached", 10s));
		daemon.start_flood(flood);
		// Runs go on while the flood does: more than a first one or two
		// that might slip in before it takes hold. Each pass ends after a
		// bounded number of datagrams, so these take milliseconds; a drain
		// that runs until the socket is empty leaves them to the moments
		// when the flood happens to falter, seconds apart.
		constexpr size_t runs = 10;
		const auto until = clock_type::now() + 5s;
		while ((exec ? file_lines(prog.log()).size() < runs : daemon.flooded() < 100000) && clock_type::now() < until)
			usleep(20000);
		if (exec) {
			ASSERT_GE(file_lines(prog.log()).size(), runs) << "--exec stopped running";
			EXPECT_EQ(file_lines(prog.log())[0], "FLOOD");
		}
		const auto sent = clock_type::now();
		monitor.signal(SIGTERM);
		const finished f = monitor.finish(20s);
		EXPECT_LT(clock_type::now() - sent, 2s);
		EXPECT_EQ(f.exit_code, 0);
		EXPECT_NE(f.err.find("detached after"), std::string::npos) << f.err;
	}
}

// wait --timeout S ends within S and a little, the ATTACH included, whether
// the daemon floods it with other events or never answers at all, and says
// which of the two it was.
TEST(VornctlFlood, WaitEndsAtItsTimeoutUnderAFloodAndAgainstASilentDaemon)
{
	for (const bool flooding : {true, false}) {
		SCOPED_TRACE(flooding ? "flood" : "silence");
		fake_endpoint daemon;
		if (flooding)
			daemon.script(answer_with("OK\n")); // ATTACH; nothing else is answered
		const auto start = clock_type::now();
		child w({vornctl_path(), "-p", daemon.address(), "--json", "wait", "--timeout", "2", "NEVER"});
		if (flooding) {
			ASSERT_TRUE(daemon.wait_for(1, 10s));
			daemon.start_flood({"<3>OTHER 1"});
		}
		const finished f = w.finish(20s);
		const auto elapsed = clock_type::now() - start;
		EXPECT_EQ(f.exit_code, 4) << f.err;
		EXPECT_GE(elapsed, 2000ms);
		EXPECT_LT(elapsed, 2600ms);
		const json doc = json::parse(f.out, nullptr, false);
		// A silent daemon never answered the ATTACH: that is the reason given.
		EXPECT_EQ(doc.value("error", ""), flooding ? "wait: none of the events came within 2 s"
							   : "wait: no answer to ATTACH within 2 s")
			<< f.out;
	}
}

// rpcd kills an exec plugin after 30 s, before it could detach or remove
// its files, and the caller gets nothing. The bridge answers within 25 s,
// or within the --timeout put on the plugin's line, with the object of the
// deadline (exit_code 4) and exit 0, here for a status whose every query
// the daemon answers 9 s late.
TEST(RpcdDeadline, TheBridgeAnswersWithinItsDeadlineBelowRpcds)
{
	sim_process sim({"--delay-ms", "9000"});
	const std::pair<std::string, std::chrono::seconds> cases[] = {{"", 25s}, {"--timeout 2", 2s}};
	for (const auto &[line, deadline] : cases) {
		SCOPED_TRACE(deadline.count());
		const installed_plugin plugin(line);
		const auto start = clock_type::now();
		const call_result r = plugin_call(plugin, sim.path(), "status", "{}", 120s);
		const auto elapsed = clock_type::now() - start;
		EXPECT_GE(elapsed, deadline);
		EXPECT_LT(elapsed, deadline + 4s);
		EXPECT_EQ(r.exit_code, 0) << r.out;
		EXPECT_EQ(r.doc.value("exit_code", 0), 4) << r.out;
		EXPECT_EQ(r.doc.value("command", ""), "status") << r.out;
	}
}

} // namespace
} // namespace vorn_test
