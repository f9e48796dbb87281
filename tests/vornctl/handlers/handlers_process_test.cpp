// SPDX-License-Identifier: MIT
// vornctl's subcommands against vornd-sim running as a separate process:
// each family's handler, monitor and its --exec, wait and clean-sockets.
#include "vornctl_support.h"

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

// A fresh simulated mesh per test: commands change its state.
class Vornctl : public ::testing::Test {
protected:
	finished ctl(const std::vector<std::string> &args) { return vornctl(sim_.path(), args); }
	json ctl_json(const std::vector<std::string> &args) { return parse_json(ctl(with({"--json"}, args))); }
	sim_process sim_;
};

struct subcommand_case {
	std::vector<std::string> args;
	std::string text; // must appear in the text output
	const char *key;  // must be a member of the JSON document
};

// Every daemon subcommand, in text and in JSON form, against the default mesh.
TEST_F(Vornctl, EverySubcommandSucceedsAndShowsTheAnswer)
{
	const std::vector<subcommand_case> cases = {
		{{"role"}, "role: 1 (controller)", "role"},
		{{"conn-status"}, "connection: 1 (connected), agents connected: 3", "agents_connected"},
		{{"bh-status"}, "backhaul: 2 (none)", "bh_status"},
		{{"bh-type"}, "backhaul type: 0 (none)", "bh_type"},
		{{"clients"}, "02:c1:1e:00:00:01", "clients"},
		{{"bh-ap"}, "vorn-bh", "interfaces"},
		{{"fh-ap"}, "vorn-home", "interfaces"},
		{{"topology"}, "4 devices", "devices"},
		{{"topology", "--raw"}, "topology v1", "text"},
		{{"de-dump"}, "de dump v1", "records"},
		{{"ch-score"}, "channel plan scores v1", "records"},
		{{"ch-scan-stats"}, "channel scan stats v1", "records"},
		{{"steer", "02:c1:1e:00:00:01", "02:76:6e:10:01:01"}, "OK", "answer"},
		{{"bh-steer", "agent2", "02:76:6e:10:03:01"}, "OK", "answer"},
		{{"ap-bh-steer", "02:76:6e:00:02:00", "02:76:6e:10:03:01"}, "OK", "answer"},
		{{"rssi-thresh", "-70"}, "OK", "answer"},
		{{"chutil-thresh", "60", "70", "80"}, "OK", "answer"},
		{{"steering", "on"}, "OK", "answer"},
		{{"channel", "controller", "5g", "52", "128"}, "OK", "answer"},
		{{"txpower", "controller", "5g", "80"}, "OK", "answer"},
		{{"preferred-channel", "36"}, "OK", "answer"},
		{{"wps", "wl0"}, "OK", "answer"},
		{{"bss-role", "02:76:6e:10:00:01", "3"}, "OK", "answer"},
		{{"enrollee-bh", "wl1.1", "10"}, "OK", "answer"},
		{{"config-renew"}, "OK", "answer"},
		{{"renew"}, "OK", "answer"},
		{{"dhcp-ctl"}, "OK", "answer"},
		{{"read-bh-config"}, "OK none", "answer"},
		{{"de-stats", "all"}, "OK de stats collected", "answer"},
		{{"ch-scan", "5g"}, "OK scan started", "answer_length"},
		{{"ch-plan", "5g"}, "OK plan started", "answer_length"},
		{{"priority", "2", "1", "3"}, "OK", "answer"},
		{{"priority", "0", "1"}, "OK", "answer"},
		{{"scan", "5g", "36", "52"}, "OK", "answer"},
		{{"scan-noise", "5g", "36"}, "OK", "answer"},
		{{"send-data", "02:76:6e:00:01:00", "1", "--hex", "00ff10"}, "OK", "payload_length"},
		{{"raw", "GET role"}, "\\x01", "answer_hex"},
	};
	for (const subcommand_case &c : cases) {
		SCOPED_TRACE(c.args.front());
		const finished text = ctl(c.args);
		EXPECT_EQ(text.exit_code, 0) << text.err;
		EXPECT_NE(text.out.find(c.text), std::string::npos) << text.out;

		const json doc = ctl_json(c.args);
		EXPECT_EQ(doc.value("command", ""), c.args.front());
		EXPECT_EQ(doc.value("ok", false), true);
		EXPECT_EQ(doc.value("exit_code", -1), 0);
		EXPECT_TRUE(doc.contains(c.key)) << doc.dump();
		EXPECT_FALSE(doc.contains("error")) << doc.dump();
	}
}

struct refusal_case {
	std::vector<std::string> args;
	const char *reason; // the daemon's words, shown on stderr and in the JSON error
};

// An answer that begins with FAIL, or an acknowledged command answered
// other than OK, is the daemon's refusal: exit 1 with its reason.
TEST_F(Vornctl, ARefusalExits1WithTheDaemonsReason)
{
	const std::vector<refusal_case> cases = {
		{{"steer", "02:c1:1e:00:00:99", "02:76:6e:10:01:01"}, "unknown client"},
		{{"rssi-thresh", "5"}, "rssith: 5 is not a value from -128 to 0"},
		{{"chutil-thresh", "70", "80", "101"}, "CH_Utilth: the 6g threshold 101 is not a percentage from 0 to 100"},
		{{"select-best-ap"}, "the controller has no backhaul"},
		{{"channel", "nodev", "9g", "999", "0"}, "unknown device"},
		{{"txpower", "agent1", "5g", "1000"}, "FAIL"},
		{{"bh-steer", "agent9", "02:76:6e:10:03:01"}, "unknown agent"},
		{{"wps", "nosuchif"}, "unknown interface"},
		{{"bss-role", "02:76:6e:99:99:99", "1"}, "FAIL"},
		{{"scan-result", "36"}, "no scan requested"},
		{{"raw", "NO_SUCH_COMMAND"}, "unknown command"},
	};
	for (const refusal_case &c : cases) {
		SCOPED_TRACE(c.args.front());
		const finished text = ctl(c.args);
		EXPECT_EQ(text.exit_code, 1) << text.out;
		EXPECT_EQ(text.out, "");
		if (std::string(c.reason) != "FAIL") {
			EXPECT_NE(text.err.find("the daemon refused: " + std::string(c.reason)), std::string::npos) << text.err;
		}

		const json doc = ctl_json(c.args);
		EXPECT_EQ(doc["ok"], false);
		EXPECT_EQ(doc["exit_code"], 1);
		const std::string error = doc.value("error", "");
		EXPECT_EQ(error.find('\n'), std::string::npos) << error;
		EXPECT_EQ(doc.value("answer", "").rfind("FAIL", 0), 0u) << doc.dump();
	}
}

TEST_F(Vornctl, AScanResultIsShownOnceTheScanWasRequested)
{
	ASSERT_EQ(ctl({"scan", "5g", "36", "52"}).exit_code, 0);
	const finished other = ctl({"scan-result", "2g"});
	EXPECT_EQ(other.exit_code, 1);
	EXPECT_NE(other.err.find("no scan of 2g was requested; the last one was of 5g"), std::string::npos) << other.err;
	const finished f = ctl({"scan-result", "5g"});
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_EQ(f.out.rfind("RESULTS scan 5g ch=36 ", 0), 0u) << f.out;
	EXPECT_NE(f.out.find(" ch=52 "), std::string::npos) << f.out;

	// Parsed as other answers are: a group per channel, numbers as numbers.
	ASSERT_EQ(ctl({"scan-noise", "5g", "36", "x"}).exit_code, 0);
	const json doc = ctl_json({"scan-result", "5g"});
	EXPECT_EQ(doc["ready"], true) << doc.dump();
	EXPECT_EQ(doc["kind"], "noise");
	EXPECT_EQ(doc["band"], "5g");
	ASSERT_EQ(doc["channels"].size(), 2u) << doc.dump();
	EXPECT_EQ(doc["channels"][0]["channel"], 36);
	EXPECT_TRUE(doc["channels"][0]["noise"].is_number_integer()) << doc.dump();
	EXPECT_TRUE(doc["channels"][0]["util"].is_number_integer()) << doc.dump();
	EXPECT_EQ(doc["channels"][1]["channel"], nullptr);
	EXPECT_EQ(doc["channels"][1]["unknown"], "x");
}

TEST_F(Vornctl, ClientRecordsAreDecodedIntoRowsAndFields)
{
	const finished text = ctl({"clients"});
	ASSERT_EQ(text.exit_code, 0) << text.err;
	// A header line and one line per client, the columns aligned.
	EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 7) << text.out;
	EXPECT_EQ(text.out.find("mac  "), 0u) << text.out;
	EXPECT_NE(text.out.find("02:c1:1e:00:00:02  02:76:6e:11:01:01  -47   5g    36"), std::string::npos)
		<< text.out;

	const json doc = ctl_json({"clients"});
	ASSERT_EQ(doc["count"], 6);
	ASSERT_EQ(doc["clients"].size(), 6u);
	const json &first = doc["clients"][0];
	EXPECT_EQ(first["mac"], "02:c1:1e:00:00:01");
	EXPECT_EQ(first["rssi"], -40); // a signed byte
	EXPECT_EQ(first["band"], "2g");
	EXPECT_EQ(first["connected_s"], 60);
	EXPECT_EQ(first["down_mbps"], 144);
}

TEST_F(Vornctl, InterfaceAnswerListsOnlyItsCountedEntries)
{
	const json fh = ctl_json({"fh-ap"});
	ASSERT_EQ(fh["count"], 3);
	EXPECT_EQ(fh["interfaces"][0]["ifname"], "wl0");
	EXPECT_EQ(fh["interfaces"][0]["ssid"], "vorn-home");
	EXPECT_EQ(fh["interfaces"][2]["band"], "6g");
	const json bh = ctl_json({"bh-ap"});
	ASSERT_EQ(bh["count"], 1);
	EXPECT_EQ(bh["interfaces"][0]["ifname"], "wl1.1");
}

TEST_F(Vornctl, StatusGivesTheOverview)
{
	const finished text = ctl({"status"});
	ASSERT_EQ(text.exit_code, 0) << text.err;
	for (const char *line : {"role           1 (controller)", "clients        6",
				 "topology       4 devices (1 controller, 3 agents, 3 connected), 6 clients",
				 "agent2      02:76:6e:00:02:00  agent       wifi      controller  -58   yes        4      1"})
		EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

	// The members of role, conn-status, bh-status, bh-type and clients.
	const json doc = ctl_json({"status"});
	EXPECT_EQ(doc["role"], 1);
	EXPECT_EQ(doc["role_name"], "controller");
	EXPECT_EQ(doc["agents_connected"], 3);
	EXPECT_EQ(doc["bh_status_name"], "none");
	EXPECT_EQ(doc["bh_type"], 0);
	ASSERT_EQ(doc["clients"].size(), 6u);
	EXPECT_EQ(doc["clients"][0]["mac"], "02:c1:1e:00:00:01");
	ASSERT_EQ(doc["topology"]["devices"].size(), 4u);
	EXPECT_EQ(doc["topology"]["devices"][1]["backhaul"], "ethernet");
	EXPECT_EQ(doc["topology"]["devices"][0]["clients"], 2);
}

TEST_F(Vornctl, ADumpReadThroughAFreshFileThatIsRemovedOrKeptOnRequest)
{
	const std::string own = "/tmp/vornctl-t" + std::to_string(getpid()) + ".txt";
	const json kept = ctl_json({"topology", "--path", own});
	EXPECT_EQ(kept["path"], own);
	EXPECT_EQ(kept["kept"], true);
	const std::string on_disk = read_file(own);
	EXPECT_EQ(kept["text"], on_disk);
	EXPECT_EQ(kept["length"], on_disk.size());
	unlink(own.c_str());

	// vornctl's own file is gone when the document is printed: no path to it.
	const json fresh = ctl_json({"de-dump"});
	ASSERT_EQ(fresh["ok"], true);
	EXPECT_FALSE(fresh.contains("path")) << fresh.dump();
	EXPECT_EQ(fresh["kept"], false);
	// The report's lines as records, those indented under a device its own.
	EXPECT_EQ(fresh["report"], "de dump v1");
	EXPECT_FALSE(fresh.contains("text")) << fresh.dump();
	const json &device = fresh["records"][0];
	EXPECT_EQ(device["words"], json({"device", "controller"}));
	EXPECT_EQ(device["al_mac"], "02:76:6e:00:00:00");
	EXPECT_EQ(device["records"][0]["words"], json({"radio", "2g"}));
	EXPECT_EQ(device["records"][0]["channel"], 6);
	EXPECT_EQ(fresh["records"].back()["higher_layer_bytes"], 0);
	const json scores = ctl_json({"ch-score"});
	EXPECT_EQ(scores["records"][0]["plans"], 0) << scores.dump();
	EXPECT_EQ(scores["records"][2]["words"], json({"2g", "current"})) << scores.dump();
	EXPECT_EQ(scores["records"][2]["score"], 80);
}

// The daemon runs in a directory of its own: a relative path would be
// written there, so vornctl sends it absolute.
TEST_F(Vornctl, ARelativeDumpPathIsMadeAbsolute)
{
	// A short name: the path must fit the daemon's 29 characters whatever the
	// pid and the counter.
	const std::string dir = make_tmp_dir("vd");
	const finished f = run({"/bin/sh", "-c", "cd " + dir + " && exec " + vornctl_path() + " -p " + sim_.path() +
							 " --json topology --path rel.txt"});
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_EQ(parse_json(f)["path"], dir + "/rel.txt");
	EXPECT_TRUE(file_exists(dir + "/rel.txt"));
	unlink((dir + "/rel.txt").c_str());
	rmdir(dir.c_str());
}

TEST_F(Vornctl, ADumpTheDaemonCannotWriteShowsItsReason)
{
	const finished f = ctl({"--json", "de-dump", "--path", "/nonexistent/dir/x"});
	EXPECT_EQ(f.exit_code, 1);
	const json doc = parse_json(f);
	EXPECT_NE(doc.value("error", "").find("No such file or directory"), std::string::npos) << f.out;
	EXPECT_EQ(doc.value("error", "").find("characters"), std::string::npos) << f.out;
	// The library's own diagnostic lines never reach standard output.
	EXPECT_EQ(f.out.find("Error!"), std::string::npos);
}

TEST_F(Vornctl, AChangedSettingShowsInTheNextReport)
{
	ASSERT_EQ(ctl({"rssi-thresh", "-61"}).exit_code, 0);
	ASSERT_EQ(ctl({"steering", "off"}).exit_code, 0);
	const finished topo = ctl({"topology", "--raw"});
	EXPECT_NE(topo.out.find("rssi_thresh=-61"), std::string::npos) << topo.out;
	EXPECT_NE(topo.out.find("steering=off"), std::string::npos) << topo.out;
}

TEST_F(Vornctl, RawShowsTheAnswerByteForByteAndFlagsOneItCut)
{
	const finished f = ctl({"raw", "ATTACH"});
	EXPECT_EQ(f.exit_code, 0);
	EXPECT_EQ(f.out, "OK\\n\n");
	const json doc = ctl_json({"raw", "DETACH"});
	EXPECT_EQ(doc["answer"], "OK\\n");
	EXPECT_EQ(doc["answer_hex"], "4f4b0a");
	EXPECT_EQ(doc["length"], 3);
	EXPECT_EQ(doc["cut"], false);

	// A command takes one datagram: the longest is sent whole (the daemon
	// echoes all of its token), one byte more is a usage error (the table
	// of usage errors).
	const std::string longest = "ECHO " + std::string(4096 - 5, 'x');
	EXPECT_EQ(ctl_json({"raw", longest})["length"], 4091);

	fake_endpoint daemon;
	daemon.set_default(answer_with(std::string(10000, 'x')));
	const finished cut = vornctl(daemon.address(), {"--json", "raw", "GET role"});
	EXPECT_EQ(cut.exit_code, 0) << cut.err;
	const json cut_doc = parse_json(cut);
	EXPECT_EQ(cut_doc["cut"], true);
	EXPECT_EQ(cut_doc["length"], 4096);
	EXPECT_NE(cut.err.find("longer than 4096 bytes"), std::string::npos) << cut.err;
	EXPECT_EQ(parse_json(vornctl(daemon.address(), {"--json", "raw", "--capacity", "20000", "GET role"}))["length"],
		  10000);
}

TEST_F(Vornctl, SendDataTakesItsPayloadFromAFile)
{
	const std::string payload_path = unique_tmp_path("vornctl-payload");
	std::ofstream(payload_path, std::ios::binary) << std::string("ab\0cd", 5);
	const json doc = ctl_json({"send-data", "x", "y", "--file", payload_path});
	unlink(payload_path.c_str());
	EXPECT_EQ(doc["ok"], true);
	EXPECT_EQ(doc["payload_length"], 5);
}

TEST_F(Vornctl, SendDataRefusesAPayloadBeyondOneDatagram)
{
	const finished f = ctl({"send-data", "x", "y", "--hex", std::string(2 * 4072, 'a')});
	EXPECT_EQ(f.exit_code, 2);
	EXPECT_NE(f.err.find("4096"), std::string::npos) << f.err;
	// 24 header bytes around x, y and "4071" leave room for exactly 4071 bytes.
	EXPECT_EQ(ctl({"send-data", "x", "y", "--hex", std::string(2 * 4066, 'a')}).exit_code, 0);
}

// The values at the edges of their bounds go out: 47 characters of IFNAME
// with " PBC" whole, a dump path of 29 characters, role 255.
TEST_F(Vornctl, ValuesAtTheirBoundsAreSent)
{
	const finished wps = ctl({"wps", std::string(47, 'i')});
	EXPECT_EQ(wps.exit_code, 1) << wps.err;
	EXPECT_NE(wps.err.find("the daemon refused: unknown interface"), std::string::npos) << wps.err;
	const std::string path = "/tmp/" + std::to_string(getpid()) + std::string(24 - std::to_string(getpid()).size(), 'p');
	ASSERT_EQ(path.size(), 29u);
	const json dump = ctl_json({"de-dump", "--path", path});
	unlink(path.c_str());
	EXPECT_EQ(dump["ok"], true) << dump.dump();
	EXPECT_EQ(dump["path"], path);
	// The simulator takes the role bits 0 to 3 and refuses ff itself.
	const finished role = ctl({"bss-role", "02:76:6e:10:00:01", "255"});
	EXPECT_EQ(role.exit_code, 1);
	EXPECT_NE(role.err.find("the daemon"), std::string::npos) << role.err;
}

struct answer_case {
	std::vector<std::string> args;
	std::string answer; // what the daemon says
	int exit_code;
};

// An acknowledged command is accepted by an answer that begins with "OK"
// alone; any other command by any answer but one that begins with "FAIL";
// the ATTACH of monitor and wait by "OK\n" alone, any other answer being
// a refusal, not a silence.
TEST(VornctlAnswers, EachKindIsJudgedByItsOwnRule)
{
	const std::vector<answer_case> cases = {
		{{"wps", "wl0"}, "OK\n", 0},
		{{"wps", "wl0"}, "OKAY", 0},
		{{"wps", "wl0"}, "NOK\n", 1},
		{{"wps", "wl0"}, "ok\n", 1},
		{{"wps", "wl0"}, "O", 1},
		{{"wps", "wl0"}, "", 1},
		{{"rssi-thresh", "-70"}, "NOK\n", 0},
		{{"rssi-thresh", "-70"}, "", 0},
		{{"rssi-thresh", "-70"}, "FAIL out of range\n", 1},
		{{"monitor"}, "OK", 1},
		{{"wait", "X"}, "FAIL busy\n", 1},
	};
	for (const answer_case &c : cases) {
		SCOPED_TRACE(c.args.front() + " answered '" + c.answer + "'");
		fake_endpoint daemon;
		daemon.set_default(answer_with(c.answer));
		const finished f = vornctl(daemon.address(), with({"--json"}, c.args));
		EXPECT_EQ(f.exit_code, c.exit_code) << f.out;
		EXPECT_EQ(parse_json(f)["ok"], c.exit_code == 0);
	}
}

TEST(VornctlMonitor, PrintsEventsParsedWithTimeStampsAndStopsAfterCount)
{
	sim_process sim({"--burst-on-attach", "3"});
	const finished text = vornctl(sim.path(), {"monitor", "--count", "3"});
	EXPECT_EQ(text.exit_code, 0) << text.err;
	EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 3) << text.out;
	EXPECT_NE(text.out.find("Z  <3>BURST"), std::string::npos) << text.out;
	EXPECT_NE(text.err.find("detached after 3 events"), std::string::npos) << text.err;

	const finished js = vornctl(sim.path(), {"--json", "monitor", "-n", "2"});
	EXPECT_EQ(js.exit_code, 0) << js.err;
	const std::vector<json> lines = json_lines(js.out);
	ASSERT_EQ(lines.size(), 3u) << js.out;
	EXPECT_EQ(lines[0]["event"], "BURST");
	EXPECT_EQ(lines[0]["level"], 3);
	EXPECT_EQ(lines[0]["raw"].get<std::string>().rfind("<3>BURST ", 0), 0u);
	EXPECT_TRUE(std::regex_match(lines[0]["time"].get<std::string>(),
				     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
	EXPECT_EQ(lines[2]["command"], "monitor");
	EXPECT_EQ(lines[2]["events"], 2);
}

// `--json monitor -n 2 OPTIONS CLIENT-* WPS-PBC-ACTIVE` while the daemon
// sends CONFIG-RENEW (not asked for), CLIENT-STEERED and WPS-PBC-ACTIVE.
finished filtered_monitor(const std::vector<std::string> &options)
{
	sim_process sim;
	child monitor(with(with({vornctl_path(), "-p", sim.path(), "--json", "monitor", "-n", "2"}, options),
			   {"CLIENT-*", "WPS-PBC-ACTIVE"}));
	EXPECT_TRUE(wait_for_file(client_socket_of(monitor.pid())));
	usleep(300000); // attached
	EXPECT_EQ(vornctl(sim.path(), {"config-renew"}).exit_code, 0);
	EXPECT_EQ(vornctl(sim.path(), {"steer", "02:c1:1e:00:00:01", "02:76:6e:10:01:01"}).exit_code, 0);
	EXPECT_EQ(vornctl(sim.path(), {"wps", "wl0"}).exit_code, 0);
	return monitor.finish(20s);
}

TEST(VornctlMonitor, NamesTheFieldsOfDocumentedEventsAndFiltersByName)
{
	const finished f = filtered_monitor({});
	EXPECT_EQ(f.exit_code, 0) << f.err;
	const std::vector<json> lines = json_lines(f.out);
	ASSERT_EQ(lines.size(), 3u) << f.out;
	EXPECT_EQ(lines[0]["event"], "CLIENT-STEERED");
	EXPECT_EQ(lines[0]["sta"], "02:c1:1e:00:00:01");
	EXPECT_EQ(lines[0]["to_bssid"], "02:76:6e:10:01:01");
	EXPECT_EQ(lines[1]["event"], "WPS-PBC-ACTIVE");
	EXPECT_EQ(lines[1]["ifname"], "wl0");
}

// The seconds options take 1 to 86400, as help says: the upper end works.
TEST(VornctlMonitor, TheLongestSecondsOptionsAreTaken)
{
	sim_process sim({"--burst-on-attach", "1"});
	const std::vector<std::vector<std::string>> cases = {
		{"--timeout", "86400", "role"},
		{"monitor", "-n", "1", "--probe-interval", "86400"},
		{"wait", "--timeout", "86400", "BURST"},
		// The other numbers' largest, and the global options after the command.
		{"monitor", "--count", "1000000000", "BURST", "--timeout", "86400", "-n", "1"},
		{"raw", "--capacity", "65536", "GET role"},
		{"role", "--timeout", "86400"},
	};
	for (const auto &args : cases) {
		SCOPED_TRACE(args[0] + " " + args[1]);
		const finished f = vornctl(sim.path(), args);
		EXPECT_EQ(f.exit_code, 0) << f.err;
	}
}

// Without kelbctrl on the PATH, vornctl's own message alone: no line of
// the shell's that runs the tool.
TEST(VornctlKelbctrl, AMissingToolIsSaidInVornctlsWordsAlone)
{
	const std::string empty_dir = make_tmp_dir("vornctl-bin");
	for (const std::vector<std::string> &args : {std::vector<std::string>{"bh-reset"}, {"--json", "onboard", "wps"}}) {
		SCOPED_TRACE(args.back());
		const finished f = run(with({vornctl_path(), "-p", "/nonexistent/sock"}, args), {{"PATH", empty_dir}});
		EXPECT_EQ(f.exit_code, 1);
		const std::string name = args.size() == 1 ? "bh-reset" : "onboard";
		EXPECT_EQ(f.err, "vornctl: " + name + ": kelbctrl is not installed: none on the PATH\n");
	}
	rmdir(empty_dir.c_str());
}

// bh-reset and onboard run kelbctrl from PATH; a stand-in script records
// its arguments on stdout, which --json must keep off its own output.
TEST(VornctlKelbctrl, RunsTheToolAndReportsItsFailure)
{
	const std::string dir = make_tmp_dir("vornctl-bin");
	const std::string tool = dir + "/kelbctrl";
	const std::string path = dir + ":" + std::getenv("PATH");
	struct tool_case {
		std::vector<std::string> args;
		const char *tool_end;
		int exit_code;
		const char *tool_saw;
	};
	const std::vector<tool_case> cases = {
		{{"onboard", "wps"}, "exit 0", 0, "ux0 wps_pbc"},
		{{"onboard", "eth"}, "exit 0", 0, "ux0 map set_bh_type eth"},
		{{"bh-reset"}, "exit 0", 0, "ux0 map reset_default"},
		{{"bh-reset"}, "exit 3", 1, "ux0 map reset_default"},
	};
	for (const tool_case &c : cases) {
		SCOPED_TRACE(c.args.back() + " " + c.tool_end);
		std::ofstream(tool) << "#!/bin/sh\necho \"kelbctrl $*\"\n" << c.tool_end << "\n";
		chmod(tool.c_str(), 0700);
		const finished f = run(with({vornctl_path(), "-p", "/nonexistent/sock", "--json"}, c.args), {{"PATH", path}});
		EXPECT_EQ(f.exit_code, c.exit_code) << f.err;
		EXPECT_EQ(parse_json(f)["ok"], c.exit_code == 0);
		EXPECT_NE(f.err.find(std::string("kelbctrl ") + c.tool_saw), std::string::npos) << f.err;
	}
	unlink(tool.c_str());
	rmdir(dir.c_str());
}

TEST(VornctlMonitor, EndsOnSigintAndDetaches)
{
	sim_process sim;
	child monitor({vornctl_path(), "-p", sim.path(), "monitor"});
	ASSERT_TRUE(monitor.wait_for_stderr("attached", 20s));
	kill(monitor.pid(), SIGINT);
	const finished f = monitor.finish(20s);
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_NE(f.err.find("detached after 0 events"), std::string::npos) << f.err;
}

// Once a signal has ended the watch, a second one is ignored, wherever it
// lands while the watch ends (its DETACH, the handle's close, the summary).
// Before the ATTACH's answer a signal ends monitor as any command (128+N):
// each round waits for an event first, which only a running watch prints.
TEST(VornctlMonitor, TwoQuickSignalsKeepTheJsonSummary)
{
	logged_sim sim;
	for (int round = 0; round < 6; round++) {
		SCOPED_TRACE(round);
		child monitor({vornctl_path(), "-p", sim.path(), "--json", "monitor", "WPS-PBC-ACTIVE"});
		ASSERT_TRUE(wait_for_file(client_socket_of(monitor.pid())));
		ASSERT_TRUE(sim.saw(std::to_string(monitor.pid()) + "-2: ATTACH"));
		ASSERT_EQ(vornctl(sim.path(), {"wps", "wl0"}).exit_code, 0);
		ASSERT_TRUE(monitor.wait_for_stdout("WPS-PBC-ACTIVE", 20s));
		kill(monitor.pid(), SIGINT);
		// Back to back, or once the watch has ended and the handle closes.
		if (round % 2 == 1) {
			ASSERT_TRUE(sim.saw(std::to_string(monitor.pid()) + "-2: DETACH"));
		}
		kill(monitor.pid(), SIGINT);
		const finished f = monitor.finish(20s);
		EXPECT_EQ(f.exit_code, 0) << f.err;
		const std::vector<json> lines = json_lines(f.out);
		ASSERT_FALSE(lines.empty());
		EXPECT_EQ(lines.back()["command"], "monitor") << f.out;
	}
}

// When its output's reader goes away (`vornctl monitor | head -1`) monitor
// detaches, removes its socket file and ends 128 + SIGPIPE; a hangup ends it
// as Ctrl-C does, with DETACH and exit 0.
TEST(VornctlMonitor, AReaderThatGoesAwayOrAHangupEndsItCleanly)
{
	for (const int sig : {SIGPIPE, SIGHUP}) {
		SCOPED_TRACE(sig);
		logged_sim sim;
		child monitor({vornctl_path(), "-p", sim.path(), "monitor"});
		ASSERT_TRUE(sim.saw("ATTACH"));
		const std::string socket_file = client_socket_of(monitor.pid());
		if (sig == SIGPIPE) {
			ASSERT_EQ(vornctl(sim.path(), {"wps", "wl0"}).exit_code, 0);
			ASSERT_TRUE(monitor.wait_for_stdout("WPS-PBC-ACTIVE", 10s));
			monitor.close_stdout();
			EXPECT_EQ(vornctl(sim.path(), {"config-renew"}).exit_code, 0);
		} else {
			ASSERT_TRUE(monitor.wait_for_stderr("attached", 10s));
			kill(monitor.pid(), SIGHUP);
		}
		const finished f = monitor.finish(20s);
		EXPECT_EQ(f.exit_code, sig == SIGPIPE ? 128 + sig : 0) << f.err;
		EXPECT_FALSE(file_exists(socket_file));
		EXPECT_TRUE(sim.saw("DETACH"));
	}
}

// Bursts of events larger than anything one poll brings arrive whole, in
// order, every event parsed. Each burst stays within what the daemon holds
// for a client that is slow to read (about 130 such events), beyond which
// the daemon itself drops them.
TEST(VornctlMonitor, BurstsArriveCompleteInOrderAndParsed)
{
	constexpr int burst = 100, bursts = 2;
	sim_process sim({"--burst-on-attach", "1"});
	child monitor({vornctl_path(), "-p", sim.path(), "--json", "monitor", "-n", std::to_string(burst * bursts + 1)});
	ASSERT_TRUE(monitor.wait_for_stdout("\"part\":\"1/1\"", 20s)); // attached
	for (int b = 1; b <= bursts; b++) {
		ASSERT_EQ(vornctl(sim.path(), {"raw", "SIM burst " + std::to_string(burst)}).exit_code, 0);
		ASSERT_TRUE(monitor.wait_for_stdout("\"seq\":" + std::to_string(burst * b + 1) + ",", 20s));
	}
	const finished f = monitor.finish(20s);
	EXPECT_EQ(f.exit_code, 0) << f.err;
	const std::vector<json> lines = json_lines(f.out);
	ASSERT_EQ(lines.size(), burst * bursts + 2u) << f.out;
	for (int seq = 2; seq <= burst * bursts + 1; seq++) {
		const json &e = lines[static_cast<size_t>(seq - 1)];
		SCOPED_TRACE(e.dump());
		const std::string part = std::to_string((seq - 2) % burst + 1) + "/" + std::to_string(burst);
		EXPECT_EQ(e["event"], "BURST");
		EXPECT_EQ(e["seq"], seq);
		EXPECT_EQ(e["part"], part);
		EXPECT_EQ(e["raw"], "<3>BURST " + std::to_string(seq) + " " + part);
	}
	EXPECT_EQ(lines.back()["events"], burst * bursts + 1);
}

// The program gets "--", the event's name and words as its arguments, with
// no shell between, none of vornctl's sockets, and under --json standard
// error for its output; the EVENT words choose what it runs for.
TEST(VornctlExec, RunsTheProgramWithTheEventsWordsForTheEventsAskedFor)
{
	const script prog("n=0; for f in /proc/$$/fd/*; do case $(readlink $f) in socket:*) n=$((n+1));; esac; done\n"
			  "printf '%s|' \"$#\" \"$@\" >> \"$(dirname \"$0\")/log\"; echo \" sockets=$n\" >> \"$(dirname \"$0\")/log\"\n"
			  "echo program-output\n");
	const finished f = filtered_monitor({"--exec", prog.path()});
	EXPECT_EQ(f.exit_code, 0) << f.err;
	const std::vector<std::string> ran = file_lines(prog.log());
	ASSERT_EQ(ran.size(), 2u);
	EXPECT_EQ(ran[0], "5|--|CLIENT-STEERED|02:c1:1e:00:00:01|02:76:6e:10:00:01|02:76:6e:10:01:01| sockets=0");
	EXPECT_EQ(ran[1], "3|--|WPS-PBC-ACTIVE|wl0| sockets=0");
	EXPECT_EQ(f.out.find("program-output"), std::string::npos);
	EXPECT_NE(f.err.find("program-output"), std::string::npos);
	const std::vector<json> lines = json_lines(f.out);
	ASSERT_EQ(lines.size(), 3u) << f.out;
	EXPECT_EQ(lines[2]["exec_runs"], 2);
	EXPECT_EQ(lines[2]["exec_failed"], 0);
}

// The example hook of docs/router.md logs each event in words through
// logger (here a stand-in first on the PATH that records its arguments).
TEST(VornctlExec, TheExampleHookLogsEachEvent)
{
	const script logger("printf '%s|' \"$@\" >> \"$(dirname \"$0\")/log\"; echo >> \"$(dirname \"$0\")/log\"\n");
	const std::string dir = logger.path().substr(0, logger.path().rfind('/'));
	ASSERT_EQ(symlink(logger.path().c_str(), (dir + "/logger").c_str()), 0);
	const std::string old_path = getenv("PATH");
	setenv("PATH", (dir + ":" + old_path).c_str(), 1);
	const finished f = filtered_monitor({"--exec", std::string(VORN_SOURCE_DIR) + "/examples/vorn-event"});
	setenv("PATH", old_path.c_str(), 1);
	unlink((dir + "/logger").c_str());
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_EQ(file_lines(logger.log()),
		  (std::vector<std::string>{
			  "-t|vorn|--|client 02:c1:1e:00:00:01 steered from 02:76:6e:10:00:01 to 02:76:6e:10:01:01|",
			  "-t|vorn|--|push-button WPS started on wl0|"}));
}

// Each run that fails is reported and counted; the next event's run and
// the printing go on.
TEST(VornctlExec, AFailingOrMissingProgramIsReportedAndMonitorGoesOn)
{
	const script failing("exit 3\n");
	const script killed("kill -KILL $$\n");
	const std::pair<std::string, const char *> cases[] = {
		{failing.path(), "exited with status 3 for BURST"},
		{killed.path(), "was ended by signal 9 for BURST"},
	};
	sim_process sim({"--burst-on-attach", "3"});
	for (const auto &[program, report] : cases) {
		SCOPED_TRACE(program);
		const finished f = vornctl(sim.path(), {"--json", "monitor", "-n", "3", "--exec", program});
		EXPECT_EQ(f.exit_code, 0) << f.err;
		const std::vector<json> lines = json_lines(f.out);
		ASSERT_EQ(lines.size(), 4u) << f.out;
		EXPECT_EQ(lines[2]["part"], "3/3");
		EXPECT_EQ(lines[3]["exec_runs"], 3);
		EXPECT_EQ(lines[3]["exec_failed"], 3);
		size_t reports = 0;
		for (size_t at = f.err.find(report); at != std::string::npos; at = f.err.find(report, at + 1))
			reports++;
		EXPECT_EQ(reports, 3u) << f.err;
	}
}

// When monitor ends on a signal, the events still waiting for --exec are
// not run: they count as dropped, beside the one run that was started.
TEST(VornctlExec, EventsStillWaitingWhenMonitorStopsCountAsDropped)
{
	// Its output not vornctl's: the run left behind must not hold the
	// pipes that the test reads to their end.
	// The run left behind waits for its gate, which stays until the run
	// has said that it saw it; it also ends once its directory is gone, so
	// that no failed step of the test can leave it looping.
	const script prog("exec >/dev/null 2>&1; here=\"$(dirname \"$0\")\"; echo $$ > \"$here/pid\";"
			  " echo \"$3\" >> \"$here/log\"\n"
			  "while [ ! -e \"$here/gate\" ] && [ -d \"$here\" ]; do sleep 0.05; done\n"
			  "echo ended >> \"$here/log\"\n");
	sim_process sim({"--burst-on-attach", "5"});
	child monitor({vornctl_path(), "-p", sim.path(), "--json", "monitor", "--exec", prog.path()});
	ASSERT_TRUE(monitor.wait_for_stdout("\"part\":\"5/5\"", 20s));
	ASSERT_TRUE(wait_for_file(prog.log())); // the first run has started
	kill(monitor.pid(), SIGINT);
	const finished f = monitor.finish(20s);
	std::ofstream(prog.gate()) << ""; // the run left behind may end
	bool ended = false;
	for (int i = 0; i < 2000 && !ended; i++, usleep(10000))
		ended = file_lines(prog.log()).size() == 2;
	EXPECT_TRUE(ended) << "the run left behind did not see its gate";
	// Nor does it outlive the test: it is nobody's child here, so its end
	// is seen as its pid going.
	const std::vector<std::string> pid = file_lines(prog.pid_file());
	ASSERT_EQ(pid.size(), 1u);
	bool gone = false;
	for (int i = 0; i < 2000 && !(gone = process_ended(std::stoi(pid[0]))); i++)
		usleep(10000);
	EXPECT_TRUE(gone) << "the run left behind still runs";
	EXPECT_EQ(f.exit_code, 0) << f.err;
	const json summary = json_lines(f.out).back();
	EXPECT_EQ(summary["events"], 5) << f.out;
	EXPECT_EQ(summary["exec_runs"], 1);
	EXPECT_EQ(summary["exec_dropped"], 4);
}

// The daemon hears ATTACH and DETACH alone: monitor checks its socket
// without a datagram. A datagram that is no event is shown as such and
// runs no program; a field that looks like an option comes after the "--"
// that ends them.
TEST(VornctlMonitor, ANonEventIsShownAsSuchAndRunsNoProgram)
{
	const script prog("echo \"$*\" >> \"$(dirname \"$0\")/log\"\n");
	vorn_test::fake_endpoint daemon;
	daemon.set_default(vorn_test::answer_with("OK\n")); // ATTACH, DETACH
	child monitor({vornctl_path(), "-p", daemon.address(), "--json", "monitor", "-n", "3", "--probe-interval", "1",
		       "--exec", prog.path()});
	ASSERT_TRUE(daemon.wait_for(1, 10s));
	usleep(200000); // the answer taken
	for (const char *datagram : {"<abc", "<3>X --help b", "<3>Y"})
		daemon.send_to_last_client(datagram);
	const finished f = monitor.finish(20s);
	EXPECT_EQ(f.exit_code, 0) << f.err;
	EXPECT_TRUE(daemon.wait_for(2, 10s));
	EXPECT_EQ(daemon.received(), (std::vector<std::string>{"ATTACH", "DETACH"}));
	const std::vector<json> lines = json_lines(f.out);
	ASSERT_EQ(lines.size(), 4u) << f.out;
	EXPECT_EQ(lines[0]["raw"], "<abc");
	EXPECT_FALSE(lines[0].contains("event"));
	EXPECT_EQ(lines[1]["event"], "X");
	EXPECT_EQ(file_lines(prog.log()), (std::vector<std::string>{"-- X --help b", "-- Y"}));
}

// wait shows the first event of those named and detaches; at its timeout
// it exits 4, detached as well.
TEST(VornctlWait, ShowsTheFirstMatchingEventOrExits4AtTheTimeout)
{
	struct wait_case {
		std::vector<std::string> args;
		bool steer; // a CLIENT-STEERED event comes
		int exit_code;
	};
	const std::vector<wait_case> cases = {
		{{"--json", "wait", "CLIENT-*", "WPS-PBC-ACTIVE"}, true, 0},
		{{"wait", "CLIENT-STEERED", "--timeout", "20"}, true, 0},
		{{"--json", "wait", "CLIENT-STEERED", "--timeout", "1"}, false, 4},
		{{"--timeout", "1", "wait", "WPS-*"}, true, 4},
	};
	for (const wait_case &c : cases) {
		SCOPED_TRACE(c.args[1]);
		logged_sim sim;
		child w(with({vornctl_path(), "-p", sim.path()}, c.args));
		ASSERT_TRUE(sim.saw("ATTACH"));
		if (c.steer) {
			EXPECT_EQ(vornctl(sim.path(), {"steer", "02:c1:1e:00:00:01", "02:76:6e:10:01:01"}).exit_code, 0);
		}
		const std::string socket_file = client_socket_of(w.pid());
		const finished f = w.finish(20s);
		EXPECT_EQ(f.exit_code, c.exit_code) << f.err;
		EXPECT_TRUE(sim.saw("DETACH"));
		EXPECT_FALSE(file_exists(socket_file));
		const bool json_out = c.args[0] == "--json";
		if (c.exit_code == 4) {
			EXPECT_NE(f.err.find("none of the events came within 1 s"), std::string::npos) << f.err;
			if (json_out) {
				EXPECT_EQ(parse_json(f)["exit_code"], 4);
			}
			continue;
		}
		if (json_out) {
			const json doc = parse_json(f);
			EXPECT_EQ(doc["event"], "CLIENT-STEERED");
			EXPECT_EQ(doc["sta"], "02:c1:1e:00:00:01");
			EXPECT_EQ(doc["ok"], true);
		} else {
			EXPECT_TRUE(std::regex_match(f.out, std::regex(R"(\S+Z  <3>CLIENT-STEERED 02:c1:1e:00:00:01 \S+ \S+\n)")))
				<< f.out;
		}
	}
}

// A socket bound at path: its descriptor, or -1 when it could not be made.
int bound_socket(const std::string &path)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
	if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
		return s;
	if (s >= 0)
		close(s);
	return -1;
}

// A socket file that nobody serves, as a crashed caller leaves it.
bool stale_socket_file(const std::string &path)
{
	const int s = bound_socket(path);
	if (s >= 0)
		close(s); // the file stays
	return s >= 0;
}

pid_t ended_process()
{
	const pid_t pid = fork();
	if (pid == 0)
		_exit(0);
	waitpid(pid, nullptr, 0);
	return pid;
}

// A directory of the test's own, removed with what is left in it.
class private_dir {
public:
	explicit private_dir(mode_t mode = 0700)
	{
		char name[] = "/tmp/vornctl-clean-XXXXXX";
		path_ = mkdtemp(name);
		chmod(path_.c_str(), mode);
	}
	~private_dir() { run({"/bin/rm", "-rf", path_}); }
	private_dir(const private_dir &) = delete;
	private_dir &operator=(const private_dir &) = delete;
	const std::string &path() const { return path_; }

private:
	std::string path_;
};

bool in_list(const json &list, const std::string &path)
{
	return std::find(list.begin(), list.end(), path) != list.end();
}

// Only sockets named exactly as the library names them that nobody serves
// are removed: whatever the pid in the name, not one a process still has
// bound (a child that inherited it across fork, after its parent ended),
// not a regular file or a symbolic link of such a name, not a name near it.
// The sweep is of --dir alone; without it, of /tmp.
TEST(VornctlCleanSockets, RemovesOnlyTheSocketsNobodyServes)
{
	const private_dir d;
	const std::string dead = d.path() + "/vorn_ctrl" + std::to_string(ended_process());
	const std::string live = d.path() + "/vorn_ctrl" + std::to_string(getpid());
	const std::vector<std::string> stale = {dead + "-1", dead + "-27", live + "-9999"};
	const std::vector<std::string> near_names = {dead + "-01", dead + "-1x", dead + "-", dead + "--1",
						     d.path() + "/vorn_ctrl0" + dead.substr(d.path().size() + 10) + "-1",
						     dead + "-1-1"};
	const std::string inherited = dead + "-5", live_socket = live + "-9998", regular = dead + "-2",
			  link = dead + "-3", target = d.path() + "/target";
	for (const std::string &path : with(with(stale, near_names), {target}))
		ASSERT_TRUE(stale_socket_file(path)) << path;
	const int held[] = {bound_socket(inherited), bound_socket(live_socket)};
	ASSERT_GE(held[0], 0);
	ASSERT_GE(held[1], 0);
	std::ofstream(regular) << "not a socket";
	ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
	const std::vector<std::string> kept = with(near_names, {inherited, live_socket, target, regular, link});

	const json dry = parse_json(vornctl("/nonexistent/sock", {"--json", "clean-sockets", "--dry-run", "--dir", d.path()}));
	EXPECT_EQ(dry["ok"], true);
	EXPECT_EQ(dry["dry_run"], true);
	const finished real = vornctl("/nonexistent/sock", {"clean-sockets", "--dir", d.path()});
	EXPECT_EQ(real.exit_code, 0) << real.err;
	for (const std::string &path : stale) {
		SCOPED_TRACE(path);
		EXPECT_TRUE(in_list(dry["removed"], path));
		EXPECT_NE(real.out.find("removed " + path + "\n"), std::string::npos) << real.out;
		EXPECT_FALSE(file_exists(path));
	}
	for (const std::string &path : kept) {
		SCOPED_TRACE(path);
		EXPECT_FALSE(in_list(dry["removed"], path));
		EXPECT_EQ(real.out.find(path + "\n"), std::string::npos);
		struct stat st;
		EXPECT_EQ(lstat(path.c_str(), &st), 0);
	}
	for (const int fd : held)
		close(fd);

	// The default is /tmp, looked at here without removing anything.
	const std::string in_tmp = "/tmp/vorn_ctrl" + std::to_string(ended_process()) + "-1";
	ASSERT_TRUE(stale_socket_file(in_tmp));
	const json tmp = parse_json(vornctl("/nonexistent/sock", {"--json", "clean-sockets", "--dry-run"}));
	EXPECT_TRUE(in_list(tmp["removed"], in_tmp)) << tmp.dump();
	unlink(in_tmp.c_str());
}

finished vornctl_as_nobody(const std::vector<std::string> &args)
{
	return run(as_other_user(with({vornctl_path()}, args)));
}

// Run by another user, clean-sockets leaves root's live socket alone (it may
// not even try it) and fails on a stale one it may not remove.
TEST(VornctlCleanSockets, AnotherUserKeepsWhatItCannotTryAndFailsOnWhatItCannotRemove)
{
	const std::string why = other_user_unavailable();
	if (!why.empty())
		GTEST_SKIP() << why;
	const private_dir open_dir(0777); // nobody may remove files in it
	const std::string live = open_dir.path() + "/vorn_ctrl" + std::to_string(getpid()) + "-1";
	const std::string live_writable = open_dir.path() + "/vorn_ctrl" + std::to_string(getpid()) + "-2";
	const int held[] = {bound_socket(live), bound_socket(live_writable)};
	ASSERT_GE(held[0], 0);
	ASSERT_GE(held[1], 0);
	chmod(live.c_str(), 0755);         // nobody's connect: permission denied
	chmod(live_writable.c_str(), 0777); // nobody's connect: taken
	const finished kept = vornctl_as_nobody({"--json", "clean-sockets", "--dir", open_dir.path()});
	EXPECT_EQ(kept.exit_code, 0) << kept.err;
	EXPECT_EQ(parse_json(kept)["removed"], json::array());
	EXPECT_TRUE(file_exists(live));
	EXPECT_TRUE(file_exists(live_writable));
	for (const int fd : held)
		close(fd);

	const private_dir closed_dir(0755); // root's: nobody may not remove files in it
	const std::string stale = closed_dir.path() + "/vorn_ctrl" + std::to_string(ended_process()) + "-1";
	ASSERT_TRUE(stale_socket_file(stale));
	chmod(stale.c_str(), 0777);
	const finished failed = vornctl_as_nobody({"--json", "clean-sockets", "--dir", closed_dir.path()});
	EXPECT_EQ(failed.exit_code, 1) << failed.err;
	const json doc = parse_json(failed);
	ASSERT_EQ(doc["failed"].size(), 1u) << doc.dump();
	EXPECT_EQ(doc["failed"][0]["path"], stale);
	EXPECT_NE(doc.value("error", "").find("1 stale file could not be removed"), std::string::npos) << doc.dump();
	EXPECT_TRUE(file_exists(stale));
}

} // namespace
} // namespace vorn_test
