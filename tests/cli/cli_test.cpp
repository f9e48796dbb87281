// vornctl driven against vornd-sim running as a separate process.
#include "process.h"

#include "fake_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_cli_test {
namespace {

using nlohmann::json;

// Parsing is set not to throw, so output that is not JSON becomes a discarded value and the
// failure message can show both streams of the process. The test goes on with that value; looking
// up a member in it then throws and ends the test.
json parse_json(const finished &f)
{
	json doc = json::parse(f.out, nullptr, false);
	EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << f.out << "\nstderr: " << f.err;
	return doc;
}

// True for whatever stat can reach, directories and sockets included. Any stat failure counts as
// absent, also a directory on the way that may not be searched.
bool file_exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

// A fresh simulated mesh per test: commands change its state.
class cli : public ::testing::Test {
protected:
	// Runs one vornctl process to its end against this test's simulator. Calls in one test share
	// that simulator, so a later call sees what an earlier one changed.
	finished ctl(const std::vector<std::string> &args) { return vornctl(sim_.path(), args); }
	sim_process sim_;
};

// The subcommand's name must come first in args: the test compares args.front() with the JSON
// member "command". Options of the subcommand follow it, and --json is put in front by the test
// itself.
struct subcommand_case {
	std::vector<std::string> args;
	std::string text; // must appear in the text output
	const char *key;  // must be a member of the JSON document
};

// Every daemon subcommand, in text and in JSON form, against the default mesh.
TEST_F(cli, every_subcommand_succeeds_in_text_and_json)
{
	// All rows run against one simulator, and each runs twice, once per output form. A row must
	// therefore succeed when repeated and after everything above it; the rows that expect values
	// of the default mesh stand before the commands that change settings.
	const std::vector<subcommand_case> cases = {
		{{"role"}, "role: 1 (controller)", "role"},
		{{"conn-status"}, "status 1: 1 (connected)", "status2"},
		{{"bh-status"}, "bh_status: 2", "bh_status"},
		{{"bh-type"}, "bh_type: 0 (none)", "bh_type"},
		{{"clients"}, "02:c1:1e:00:00:01", "clients"},
		{{"bh-ap"}, "vorn-bh", "interfaces"},
		{{"fh-ap"}, "vorn-home", "interfaces"},
		{{"topology"}, "4 devices", "devices"},
		{{"topology", "--raw"}, "topology v1", "text"},
		{{"de-dump"}, "de dump v1", "text"},
		{{"ch-score"}, "channel plan scores v1", "text"},
		{{"ch-scan-stats"}, "channel scan stats v1", "text"},
		{{"steer", "02:c1:1e:00:00:01", "02:76:6e:10:01:01"}, "answered", "result"},
		{{"bh-steer", "agent2", "agent1"}, "answered", "result"},
		{{"ap-bh-steer", "02:76:6e:00:02:00", "02:76:6e:10:03:01"}, "OK", "result"},
		{{"select-best-ap"}, "answered", "result"},
		{{"rssi-thresh", "-70"}, "answered", "result"},
		{{"chutil-thresh", "60", "70", "80"}, "answered", "result"},
		{{"steering", "on"}, "answered", "result"},
		{{"channel", "controller", "5g", "52", "128"}, "answered", "result"},
		{{"txpower", "controller", "5g", "80"}, "answered", "result"},
		{{"preferred-channel", "36"}, "answered", "result"},
		{{"wps", "wl0"}, "OK", "result"},
		{{"bss-role", "02:76:6e:10:00:01", "3"}, "OK", "result"},
		{{"enrollee-bh", "wl1.1", "10"}, "OK", "result"},
		{{"config-renew"}, "answered", "result"},
		{{"renew"}, "answered", "result"},
		{{"dhcp-ctl"}, "answered", "result"},
		{{"read-bh-config"}, "answered", "result"},
		{{"de-stats", "all"}, "answered", "result"},
		{{"ch-scan", "5g"}, "bytes", "answer_length"},
		{{"ch-plan", "5g"}, "bytes", "answer_length"},
		{{"priority", "2", "1", "3"}, "answered", "result"},
		{{"scan", "5g", "36", "52"}, "scan requested", "result"},
		{{"scan-noise", "5g", "36"}, "scan requested", "result"},
		{{"send-data", "02:76:6e:00:01:00", "1", "--hex", "00ff10"}, "sent 3 payload bytes", "payload_length"},
		{{"raw", "GET role"}, "\\x01", "answer_hex"},
	};
	for (const subcommand_case &c : cases) {
		SCOPED_TRACE(c.args.front());
		const finished text = ctl(c.args);
		EXPECT_EQ(text.exit_code, 0) << text.err;
		EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;

		// --json is an option of vornctl itself, so it goes ahead of the subcommand: {"topology",
		// "--raw"} becomes --json topology --raw.
		std::vector<std::string> json_args = {"--json"};
		json_args.insert(json_args.end(), c.args.begin(), c.args.end());
		const finished js = ctl(json_args);
		EXPECT_EQ(js.exit_code, 0) << js.err;
		const json doc = parse_json(js);
		// The lookups with a default turn a missing member into a failed comparison that names the
		// row, and the loop goes on to the next one.
		EXPECT_EQ(doc.value("command", ""), c.args.front());
		EXPECT_EQ(doc.value("ok", false), true);
		EXPECT_TRUE(doc.contains(c.key)) << js.out;
	}
}

// Checks the same records in both forms: the table by its exact column spacing, the JSON by the
// type and value of each field. Changing a column's width breaks the text half only.
TEST_F(cli, client_records_are_decoded_into_rows_and_fields)
{
	const finished text = ctl({"clients"});
	ASSERT_EQ(text.exit_code, 0) << text.err;
	// A header line and one line per client, the columns aligned.
	EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 7) << text.out;
	EXPECT_EQ(text.out.find("mac  "), 0u) << text.out;
	EXPECT_NE(text.out.find("02:c1:1e:00:00:02  02:76:6e:11:01:01  -47   5g    36"), std::string::npos)
		<< text.out;

	const json doc = parse_json(ctl({"--json", "clients"}));
	// Both sizes are asserted before the first record is taken, because indexing a constant JSON
	// array past its end is not checked by the library.
	ASSERT_EQ(doc["count"], 6);
	ASSERT_EQ(doc["clients"].size(), 6u);
	const json &first = doc["clients"][0];
	EXPECT_EQ(first["mac"], "02:c1:1e:00:00:01");
	// As a byte -40 is 0xd8, which would show as 216 if it were read unsigned.
	EXPECT_EQ(first["rssi"], -40); // a signed byte
	EXPECT_EQ(first["band"], "2g");
	EXPECT_EQ(first["connected_s"], 60);
	EXPECT_EQ(first["down_mbps"], 144);
}

// The count is asserted first, so that index 2, the last of three entries, exists when it is read.
// The backhaul answer covers the case of a single entry.
TEST_F(cli, interface_answer_lists_only_its_counted_entries)
{
	const json fh = parse_json(ctl({"--json", "fh-ap"}));
	ASSERT_EQ(fh["count"], 3);
	EXPECT_EQ(fh["interfaces"][0]["ifname"], "wl0");
	EXPECT_EQ(fh["interfaces"][0]["ssid"], "vorn-home");
	EXPECT_EQ(fh["interfaces"][2]["band"], "6g");
	const json bh = parse_json(ctl({"--json", "bh-ap"}));
	ASSERT_EQ(bh["count"], 1);
	EXPECT_EQ(bh["interfaces"][0]["ifname"], "wl1.1");
}

// The expected pieces include their padding, so they hold the column layout as well as the values.
// The topology line must add up: 1 controller and 3 agents make the 4 devices that the JSON form
// lists.
TEST_F(cli, status_gives_the_overview)
{
	const finished text = ctl({"status"});
	ASSERT_EQ(text.exit_code, 0) << text.err;
	for (const char *line : {"role           1 (controller)", "clients        6",
				 "topology       4 devices (1 controller, 3 agents, 3 connected), 6 clients",
				 "agent2      02:76:6e:00:02:00  agent       wifi      yes        4      1"})
		EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

	const json doc = parse_json(ctl({"--json", "status"}));
	EXPECT_EQ(doc["role"]["role"], 1);
	EXPECT_EQ(doc["clients"]["count"], 6);
	ASSERT_EQ(doc["topology"]["devices"].size(), 4u);
	EXPECT_EQ(doc["topology"]["devices"][1]["backhaul"], "ethernet");
	EXPECT_EQ(doc["topology"]["devices"][0]["clients"], 2);
}

TEST_F(cli, a_dump_read_through_a_fresh_file_that_is_removed_or_kept_on_request)
{
	// The process id keeps test runs that go on at the same time from writing to one file.
	const std::string own = "/tmp/vornctl-test-" + std::to_string(getpid()) + ".txt";
	const json kept = parse_json(ctl({"--json", "topology", "--path", own}));
	EXPECT_EQ(kept["path"], own);
	std::ifstream in(own);
	// The extra parentheses around the first iterator are needed: without them the line would
	// declare a function and not a string.
	const std::string on_disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	EXPECT_EQ(kept["text"], on_disk);
	// The length is the number of bytes in the file, so text and length together show that the
	// report was passed on whole.
	EXPECT_EQ(kept["length"], on_disk.size());
	unlink(own.c_str());

	// Without --path vornctl picks the file and still names it in its answer. By the time the
	// process has ended, that file must be gone.
	const json fresh = parse_json(ctl({"--json", "de-dump"}));
	ASSERT_EQ(fresh["ok"], true);
	EXPECT_FALSE(file_exists(fresh["path"])) << fresh["path"];
}

// The library prints "Error!" on stdout when no report file appeared; with
// --json standard output must still be one JSON document.
TEST_F(cli, json_stays_valid_when_the_library_prints_a_diagnostic)
{
	// The directory does not exist, so no report can be written there, and vornctl must say so in
	// its own document with exit code 1.
	const finished f = ctl({"--json", "topology", "--path", "/nonexistent-dir/t.txt"});
	EXPECT_EQ(f.exit_code, 1);
	const json doc = parse_json(f);
	EXPECT_EQ(doc["ok"], false);
	EXPECT_NE(doc.value("error", "").find("wrote no report"), std::string::npos) << f.out;
	EXPECT_EQ(f.out.find("Error!"), std::string::npos);
}

// Each command is a process of its own, so the new values can reach the report only through the
// daemon's state.
TEST_F(cli, a_changed_setting_shows_in_the_next_report)
{
	ASSERT_EQ(ctl({"rssi-thresh", "-61"}).exit_code, 0);
	ASSERT_EQ(ctl({"steering", "off"}).exit_code, 0);
	const finished topo = ctl({"topology", "--raw"});
	EXPECT_NE(topo.out.find("rssi_thresh=-61"), std::string::npos) << topo.out;
	EXPECT_NE(topo.out.find("steering=off"), std::string::npos) << topo.out;
	ASSERT_EQ(ctl({"steering", "on"}).exit_code, 0);
}

TEST_F(cli, raw_answers_are_shown_with_escapes)
{
	const finished f = ctl({"raw", "ATTACH"});
	EXPECT_EQ(f.exit_code, 0);
	// The answer's newline is shown as a backslash and an n; the real newline after it ends
	// vornctl's output line. In the JSON form the length counts the bytes received, 4f 4b 0a,
	// hence 3 and not the 4 characters shown.
	EXPECT_EQ(f.out, "OK\\n\n");
	const json doc = parse_json(ctl({"--json", "raw", "DETACH"}));
	EXPECT_EQ(doc["answer"], "OK\\n");
	EXPECT_EQ(doc["answer_hex"], "4f4b0a");
	EXPECT_EQ(doc["length"], 3);
}

// The command line is well formed, so this is not the usage error with exit code 2: the refusal
// comes from the daemon and gives 1.
TEST_F(cli, refused_acknowledged_command_fails_with_exit_1)
{
	const finished f = ctl({"wps", "no-such-if"});
	EXPECT_EQ(f.exit_code, 1);
	EXPECT_NE(f.err.find("did not accept"), std::string::npos) << f.err;
}

TEST_F(cli, send_data_takes_its_payload_from_a_file)
{
	const std::string payload_path = vorn_test::unique_tmp_path("vornctl-payload");
	// The explicit length 5 keeps the zero byte and what follows; from the pointer alone the
	// string would end after "ab". The unnamed stream is destroyed at the end of the statement,
	// which flushes and closes the file before vornctl reads it.
	std::ofstream(payload_path, std::ios::binary) << std::string("ab\0cd", 5);
	const json doc = parse_json(ctl({"--json", "send-data", "x", "y", "--file", payload_path}));
	unlink(payload_path.c_str());
	EXPECT_EQ(doc["ok"], true);
	EXPECT_EQ(doc["payload_length"], 5);
}

TEST_F(cli, send_data_refuses_a_payload_beyond_one_datagram)
{
	// Two hex digits make one byte, so these 8144 digits are a payload of 4072 bytes. The syntax
	// is valid, and the refusal is therefore exit code 1, with the datagram limit in the message.
	const finished f = ctl({"send-data", "x", "y", "--hex", std::string(2 * 4072, 'a')});
	EXPECT_EQ(f.exit_code, 1);
	EXPECT_NE(f.err.find("4096"), std::string::npos) << f.err;
	// 24 header bytes around x, y and "4071" leave room for exactly 4071 bytes.
	EXPECT_EQ(ctl({"send-data", "x", "y", "--hex", std::string(2 * 4066, 'a')}).exit_code, 0);
}

// No simulator runs here. A bad command line must be found before vornctl tries to connect, or the
// exit code would be 3 for a missing daemon.
TEST(cli_usage, bad_command_lines_exit_2_with_usage)
{
	// Several rows are just outside what is accepted: 256 is one more than a byte holds, the
	// address has five parts where six are needed, "0g" has the right length but a digit that is
	// not hex, and -p together with --simulate names two daemons at once.
	const std::vector<std::vector<std::string>> cases = {
		{},
		{"no-such-command"},
		{"rssi-thresh"},
		{"priority", "1"},
		{"priority", "1", "2", "4"},
		{"steering", "maybe"},
		{"bss-role", "02:76:6e:10:00", "1"},
		{"enrollee-bh", "x", "256"},
		{"send-data", "a", "b"},
		{"send-data", "a", "b", "--hex", "0g"},
		{"-p", "/tmp/x", "--simulate", "role"},
	};
	for (const auto &args : cases) {
		std::vector<std::string> argv = {vornctl_path()};
		argv.insert(argv.end(), args.begin(), args.end());
		// back() on an empty vector is undefined, so the case without arguments gets a label of
		// its own.
		SCOPED_TRACE(args.empty() ? "(none)" : args.back());
		const finished f = run(argv);
		EXPECT_EQ(f.exit_code, 2) << f.err;
		EXPECT_NE(f.err.find("vornctl"), std::string::npos) << f.err;
	}
	// With --json a usage error is reported twice, as text on standard error and as a document on
	// standard output. An unknown word is named in the error; a known command that lacks its
	// arguments still appears as "command".
	const finished typo = run({vornctl_path(), "--json", "rolee"});
	EXPECT_NE(typo.err.find("unknown command 'rolee'"), std::string::npos) << typo.err;
	EXPECT_EQ(parse_json(typo)["error"], "unknown command 'rolee'");
	const finished missing = run({vornctl_path(), "--json", "steer"});
	EXPECT_EQ(parse_json(missing)["command"], "steer");
}

// Help that was asked for goes to standard output with exit code 0, unlike the usage text after a
// mistake. The pieces looked for are literal, so rewording them in the help text means changing
// them here.
TEST(cli_usage, help_documents_the_exit_codes)
{
	const finished f = run({vornctl_path(), "--help"});
	EXPECT_EQ(f.exit_code, 0);
	for (const char *text : {"--simulate", "--json", "no daemon at the socket", "10 s", "status", "monitor"})
		EXPECT_NE(f.out.find(text), std::string::npos) << text;
}

TEST(cli_no_daemon, says_so_and_suggests_simulate)
{
	// The socket comes from VORN_CTRL when -p is not given.
	const std::string nowhere = vorn_test::unique_tmp_path("vornctl-nowhere");
	const finished text = run({vornctl_path(), "role"}, {{"VORN_CTRL", nowhere}});
	EXPECT_EQ(text.exit_code, 3);
	EXPECT_NE(text.err.find("no daemon at " + nowhere), std::string::npos) << text.err;
	EXPECT_NE(text.err.find("--simulate"), std::string::npos) << text.err;

	// An abstract address has no file in the file system, yet a missing daemon must give the same
	// exit code 3 there, and with --json a document as well.
	const finished js = vornctl("@abstract:" + nowhere, {"--json", "status"});
	EXPECT_EQ(js.exit_code, 3);
	const json doc = parse_json(js);
	EXPECT_EQ(doc["ok"], false);
	EXPECT_EQ(doc["exit_code"], 3);
}

TEST(cli_simulate, status_runs_against_an_in_process_simulator)
{
	// The environment names a socket that cannot exist, so success shows that --simulate takes
	// precedence over VORN_CTRL. The abstract address in the output is the simulator's.
	const finished f = run({vornctl_path(), "--simulate", "status"}, {{"VORN_CTRL", "/nonexistent/sock"}});
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_NE(f.out.find("controller"), std::string::npos) << f.out;
	EXPECT_NE(f.out.find("@abstract:"), std::string::npos) << f.out;
}

// Three bytes is also the length of the acknowledgement "OK\n". For this command the length is the
// result, so it must be reported as 3 with ok true.
TEST(cli_simulator_faults, a_three_byte_channel_scan_answer_is_a_length_not_a_failure)
{
	sim_process sim({"--ch-scan-3"});
	const json doc = parse_json(vornctl(sim.path(), {"--json", "ch-scan", "5g"}));
	EXPECT_EQ(doc["ok"], true);
	EXPECT_EQ(doc["answer_length"], 3);
}

TEST(cli_monitor, prints_events_with_time_stamps_and_stops_after_count)
{
	sim_process sim({"--burst-on-attach", "3"});
	const finished text = vornctl(sim.path(), {"monitor", "--count", "3"});
	EXPECT_EQ(text.exit_code, 0) << text.err;
	// Exactly one line per event: the closing message goes to standard error and does not disturb
	// the count.
	EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 3) << text.out;
	EXPECT_NE(text.out.find("Z  <3>BURST"), std::string::npos) << text.out;
	EXPECT_NE(text.err.find("detached after 3 events"), std::string::npos) << text.err;

	// The burst has three events but only two are asked for. Each line is a document of its own,
	// two events and then a summary, so three lines in all, and the summary counts 2.
	const finished js = vornctl(sim.path(), {"--json", "monitor", "-n", "2"});
	EXPECT_EQ(js.exit_code, 0) << js.err;
	std::vector<json> lines;
	std::istringstream in(js.out);
	for (std::string line; std::getline(in, line);)
		lines.push_back(json::parse(line));
	ASSERT_EQ(lines.size(), 3u) << js.out;
	EXPECT_EQ(lines[0]["event"], true);
	EXPECT_EQ(lines[0]["text"].get<std::string>().rfind("<3>BURST", 0), 0u);
	EXPECT_EQ(lines[2]["command"], "monitor");
	EXPECT_EQ(lines[2]["events"], 2);
}

// bh-reset and onboard run kelbctrl from PATH; a stand-in script records
// its arguments on stdout, which --json must keep off its own output.
TEST(cli_kelbctrl, runs_the_tool_and_reports_its_failure)
{
	const std::string dir = vorn_test::unique_tmp_path("vornctl-bin");
	ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
	const std::string tool = dir + "/kelbctrl";
	const std::string path = dir + ":" + std::getenv("PATH");
	struct tool_case {
		std::vector<std::string> args;
		int tool_status;
		int exit_code;
		const char *tool_saw;
	};
	// Any failure of the tool becomes vornctl's general exit code 1: the last row's script ends
	// with 3, and 3 is not passed on, since it would read as a missing daemon.
	const std::vector<tool_case> cases = {
		{{"onboard", "wps"}, 0, 0, "ux0 wps_pbc"},
		{{"onboard", "eth"}, 0, 0, "ux0 map set_bh_type eth"},
		{{"bh-reset"}, 0, 0, "ux0 map reset_default"},
		{{"bh-reset"}, 3, 1, "ux0 map reset_default"},
	};
	for (const tool_case &c : cases) {
		SCOPED_TRACE(c.args.back() + " " + std::to_string(c.tool_status));
		// Opening the stream empties the file, so each row gets a fresh script with its own exit
		// status. It is closed at the end of the statement, before the script is run.
		std::ofstream(tool) << "#!/bin/sh\necho \"kelbctrl $*\"\nexit " << c.tool_status << "\n";
		// A file made by a stream has no execute permission, and without it the tool could not be
		// started.
		chmod(tool.c_str(), 0700);
		// No daemon listens at this socket; the rows that expect 0 show that these commands work
		// without one.
		std::vector<std::string> argv = {vornctl_path(), "-p", "/nonexistent/sock", "--json"};
		argv.insert(argv.end(), c.args.begin(), c.args.end());
		const finished f = run(argv, {{"PATH", path}});
		EXPECT_EQ(f.exit_code, c.exit_code) << f.err;
		// Parsing takes the whole of standard output, so the script's echo would make it fail if
		// it landed there. The next check finds that echo on standard error.
		EXPECT_EQ(parse_json(f)["ok"], c.exit_code == 0);
		EXPECT_NE(f.err.find(std::string("kelbctrl ") + c.tool_saw), std::string::npos) << f.err;
	}
	// The script has to go first, because rmdir removes only an empty directory.
	unlink(tool.c_str());
	rmdir(dir.c_str());
}

TEST(cli_monitor, ends_on_sigint_and_detaches)
{
	sim_process sim;
	child monitor({vornctl_path(), "-p", sim.path(), "monitor"});
	// The signal must wait for this message. Sent earlier, it would meet monitor still waiting for
	// its ATTACH answer, where SIGINT ends it with 130 and not 0.
	ASSERT_TRUE(monitor.wait_for_stderr("attached", std::chrono::seconds(20)));
	kill(monitor.pid(), SIGINT);
	const finished f = monitor.finish(std::chrono::seconds(20));
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_NE(f.err.find("detached after 0 events"), std::string::npos) << f.err;
}

// The library's waits carry on through signals; vornctl itself ends at once
// on Ctrl-C or SIGTERM and leaves no client socket file behind, also while
// monitor waits for its ATTACH answer.
TEST(cli_signals, end_a_waiting_command_at_once_and_remove_its_socket_file)
{
	sim_process sim({"--no-answer"});
	const std::pair<std::vector<std::string>, int> cases[] = {
		{{"role"}, SIGINT}, {{"monitor"}, SIGINT}, {{"wps", "wl0"}, SIGTERM}};
	for (const auto &[args, sig] : cases) {
		SCOPED_TRACE(args.front());
		std::vector<std::string> argv = {vornctl_path(), "-p", sim.path()};
		argv.insert(argv.end(), args.begin(), args.end());
		child c(argv);
		// The name is built from the client's process id and a number, 1 for its first connection,
		// so the test can tell from outside when the connection is open.
		const std::string socket_file = "/tmp/vorn_ctrl" + std::to_string(c.pid()) + "-1";
		struct stat st;
		// Looks every 10 ms, at most 500 times, which gives a slow start about 5 s.
		for (int i = 0; i < 500 && stat(socket_file.c_str(), &st) != 0; i++)
			usleep(10000);
		ASSERT_EQ(stat(socket_file.c_str(), &st), 0) << "vornctl never opened its connection";
		usleep(200000); // into the reply wait
		const auto sent = std::chrono::steady_clock::now();
		kill(c.pid(), sig);
		const finished f = c.finish(std::chrono::seconds(20));
		// The bound is far below the 10 s reply wait, so meeting it shows that the signal cut the
		// wait short and that it did not simply run out.
		EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
		// The shell's convention for an end by signal: SIGINT is 2 and gives 130, SIGTERM is 15
		// and gives 143.
		EXPECT_EQ(f.exit_code, 128 + sig);
		EXPECT_NE(stat(socket_file.c_str(), &st), 0);
	}
}

} // namespace
} // namespace vorn_cli_test
