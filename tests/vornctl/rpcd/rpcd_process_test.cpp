// SPDX-License-Identifier: MIT
// vornctl as rpcd runs its plugins: `vornctl rpcd list` once, then
// `vornctl rpcd call METHOD` with the arguments on standard input.
#include "vornctl_support.h"

#include "fake_endpoint.h"
#include "forked_child.h"
#include "private_tmp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {
namespace {

using nlohmann::json;

// The command table as --list-commands gives it: name -> changes the daemon's state.
std::map<std::string, bool> command_table()
{
	std::map<std::string, bool> table;
	std::istringstream in(run({vornctl_path(), "--list-commands"}).out);
	for (std::string line; std::getline(in, line);) {
		std::istringstream fields(line);
		std::string name, synopsis, state;
		std::getline(fields, name, '\t');
		std::getline(fields, synopsis, '\t');
		std::getline(fields, state, '\t');
		table[name] = state == "changes";
	}
	return table;
}

std::string method_of(std::string command)
{
	for (char &c : command)
		c = c == '-' ? '_' : c;
	return command;
}

call_result call(const std::string &socket, const std::string &method, const std::string &input)
{
	static const installed_plugin plugin;
	return plugin_call(plugin, socket, method, input);
}

// Exactly one JSON object on one line, and nothing else.
void expect_one_object(const call_result &c)
{
	EXPECT_EQ(c.exit_code, 0) << c.out;
	EXPECT_TRUE(c.doc.is_object()) << c.out;
	EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 1) << c.out;
	EXPECT_TRUE(c.doc.contains("exit_code")) << c.out;
}

TEST(RpcdList, OffersEveryCommandOfTheTableWithTypedArguments)
{
	const finished f = run({vornctl_path(), "rpcd", "list"});
	ASSERT_EQ(f.exit_code, 0) << f.err;
	const json methods = json::parse(f.out);
	ASSERT_TRUE(methods.is_object());

	std::set<std::string> expected;
	for (const auto &[name, changes] : command_table())
		if (name != "monitor" && name != "wait" && name != "raw" && name != "rpcd" && name != "clean-sockets" &&
		    name != "capture" && name != "help" && name != "completion" && name != "dataelements")
			expected.insert(method_of(name));
	std::set<std::string> listed;
	for (const auto &[name, args] : methods.items()) {
		listed.insert(name);
		EXPECT_TRUE(args.is_object()) << name;
	}
	EXPECT_EQ(listed, expected);

	// An example of each argument's type: a string, 32 for an integer, an
	// array for a word list, true for a flag.
	EXPECT_EQ(methods["status"], json::object());
	EXPECT_EQ(methods["steer"], json({{"sta", "str"}, {"target", "str"}}));
	EXPECT_EQ(methods["priority"], json({{"first", 32}, {"second", 32}, {"third", 32}}));
	EXPECT_EQ(methods["channel"]["channel"], 32);
	EXPECT_EQ(methods["scan"]["param"], json::array());
	// No caller names a file: the dumps go to vornctl's own, the payload is hex.
	EXPECT_EQ(methods["topology"], json({{"raw", true}, {"format", "str"}, {"clients", true}}));
	EXPECT_EQ(methods["de_dump"], json::object());
	EXPECT_EQ(methods["send_data"], json({{"dest", "str"}, {"type", "str"}, {"hex", "str"}}));
}

// The methods of an ACL group of share/rpcd/acl.d/vorn.json.
std::set<std::string> acl_methods(const char *group, const char *access)
{
	std::ifstream in(std::string(VORN_SOURCE_DIR) + "/share/rpcd/acl.d/vorn.json");
	const json acl = json::parse(in);
	std::set<std::string> methods;
	for (const auto &m : acl[group][access]["ubus"]["vorn"])
		methods.insert(m);
	return methods;
}

TEST(RpcdAcl, ReadsAndWritesFollowTheTablesStateColumn)
{
	const std::set<std::string> read = acl_methods("vorn-read", "read");
	const std::set<std::string> write = acl_methods("vorn-write", "write");
	const json methods = json::parse(run({vornctl_path(), "rpcd", "list"}).out);
	const std::map<std::string, bool> table = command_table();
	for (const auto &[command, changes] : table) {
		const std::string m = method_of(command);
		if (!methods.contains(m))
			continue;
		SCOPED_TRACE(m);
		EXPECT_EQ(read.count(m), changes ? 0u : 1u);
		EXPECT_EQ(write.count(m), changes ? 1u : 0u);
	}
	EXPECT_EQ(read.size() + write.size(), methods.size());
}

// Every file under dir, with what a change would show in; the build and the
// sources, which other cases write to meanwhile, left out.
std::map<std::string, std::string> files_under(const std::string &dir)
{
	namespace fs = std::filesystem;
	std::map<std::string, std::string> files;
	const std::vector<std::string> &skip = build_and_sources();
	for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
		const fs::directory_entry &e = *it;
		if (std::find(skip.begin(), skip.end(), e.path().string()) != skip.end()) {
			it.disable_recursion_pending();
			continue;
		}
		struct stat st;
		lstat(e.path().c_str(), &st);
		std::ostringstream what;
		what << std::oct << st.st_mode << std::dec << " " << st.st_uid << " " << st.st_size << " "
		     << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
		files[e.path()] = what.str();
	}
	return files;
}

// The simulator's state as its reports and queries show it.
std::string sim_state(const std::string &socket)
{
	std::string state;
	for (const char *command : {"topology", "de-dump", "ch-score", "ch-scan-stats"})
		state += run({vornctl_path(), "-p", socket, command, "--raw"}).out;
	for (const char *command : {"role", "conn-status", "bh-status", "bh-type", "clients", "bh-ap", "fh-ap"})
		state += run({vornctl_path(), "-p", socket, "--json", command}).out;
	return state;
}

// A login with vorn-read alone may look, never touch: no method of that
// group changes the daemon's state or any file but those in vornctl's
// private directory. /tmp is a fresh one of the test's own (a mount
// namespace), so that every file in it is seen.
TEST(RpcdAcl, NoReadMethodChangesTheDaemonOrAFile)
{
	const finished probe = run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /tmp"});
	if (probe.exit_code != 0)
		GTEST_SKIP() << "no private /tmp here: " << probe.err;
	in_fresh_process([] {
		ASSERT_EQ(replace_tmp(false, build_and_sources()), "");
		const std::map<std::string, std::string> args = {
			{"de_stats", R"({"scope":"all"})"}, {"scan_result", R"({"band":"5g"})"}};
		const std::string socket = "/tmp/vornd.sock";
		// No periodic event: it moves clients' RSSI and times, which would
		// show as a change that no call made.
		child sim({sim_program(), "--ctrl", socket, "-v", "--events-every-ms", "0"});
		ASSERT_TRUE(sim.wait_for_stderr("serving", 20s));
		ASSERT_EQ(run({vornctl_path(), "-p", socket, "scan", "5g", "36"}).exit_code, 0);
		const installed_plugin plugin;
		const std::set<std::string> methods = acl_methods("vorn-read", "read");
		EXPECT_EQ(methods.size(), 14u);
		for (const std::string &method : methods) {
			// Its own arguments, then with a file named as well.
			json input = json::parse(args.count(method) ? args.at(method) : "{}");
			for (bool naming_a_file : {false, true}) {
				SCOPED_TRACE(method + (naming_a_file ? " naming a file" : ""));
				if (naming_a_file)
					input["path"] = "/tmp/read-victim";
				const std::string state = sim_state(socket);
				const auto files = files_under("/tmp");
				const call_result r = plugin_call(plugin, socket, method, input.dump());
				EXPECT_EQ(r.doc.value("ok", false), !naming_a_file) << r.out;
				EXPECT_EQ(files_under("/tmp"), files);
				EXPECT_EQ(sim_state(socket), state);
			}
		}
		// Every file the daemon was told to write lay in vornctl's private directory.
		std::istringstream log(sim.stderr_so_far());
		for (std::string line; std::getline(log, line);) {
			const size_t path = line.find(" /");
			if (path != std::string::npos && line.find("dump") != std::string::npos) {
				EXPECT_EQ(line.compare(path + 1, 13, "/tmp/vornctl-"), 0) << line;
			}
		}
	});
}

struct method_case {
	const char *method;
	const char *input;
	std::vector<std::string> cli; // the same as vornctl --json arguments; empty: not compared
	bool ok = true;
};

// Every method against the simulator; for the queries and reports the
// object is --json's document.
TEST(RpcdCall, EveryMethodAnswersWithTheDocumentOfJsonOutput)
{
	sim_process sim;
	const std::vector<method_case> cases = {
		{"status", "", {"status"}},
		{"role", "{}", {"role"}},
		{"conn_status", "{}", {"conn-status"}},
		{"bh_status", "{}", {"bh-status"}},
		{"bh_type", "{}", {"bh-type"}},
		{"clients", "{}", {"clients"}},
		{"bh_ap", "{}", {"bh-ap"}},
		{"fh_ap", "{}", {"fh-ap"}},
		{"topology", R"({"raw":true})", {}},
		{"de_dump", "{}", {}},
		{"ch_score", "{}", {}},
		{"ch_scan_stats", "{}", {}},
		{"de_stats", R"({"scope":"all"})", {"de-stats", "all"}},
		{"rssi_thresh", R"({"dbm":-70})", {"rssi-thresh", "-70"}},
		{"chutil_thresh", R"({"pct_2g":60,"pct_5g":70,"pct_6g":80})", {}},
		{"steering", R"({"state":"on"})", {}},
		{"channel", R"({"device":"controller","band":"5g","channel":52,"opclass":128})", {}},
		{"txpower", R"({"device":"controller","band":"5g","percent":80})", {}},
		{"preferred_channel", R"({"channel":36})", {}},
		{"priority", R"({"first":2,"second":1,"third":3})", {}},
		{"bss_role", R"({"bssid":"02:76:6e:10:00:01","role":3})", {}},
		{"enrollee_bh", R"({"info":"wl1.1","value":10})", {}},
		{"steer", R"({"sta":"02:c1:1e:00:00:01","target":"02:76:6e:10:01:01"})", {}},
		{"bh_steer", R"({"agent":"agent2","bssid":"02:76:6e:10:03:01"})", {}},
		{"ap_bh_steer", R"({"agent":"02:76:6e:00:02:00","bssid":"02:76:6e:10:03:01"})", {}},
		{"wps", R"({"ifname":"wl0"})", {}},
		{"config_renew", "{}", {}},
		{"select_best_ap", "{}", {}, false}, // the controller has no backhaul to move
		{"renew", "{}", {}},
		{"dhcp_ctl", "{}", {}},
		{"read_bh_config", "{}", {}},
		{"ch_scan", R"({"band":"5g"})", {}},
		{"ch_plan", R"({"band":"5g"})", {}},
		{"scan", R"({"param":["5g","36","52"]})", {}},
		{"scan_noise", R"({"param":["5g","36"]})", {}},
		{"scan_result", R"({"band":"5g"})", {}},
		{"send_data", R"({"dest":"02:76:6e:00:01:00","type":"1","hex":"00ff10"})", {}},
	};
	std::set<std::string> called;
	for (const method_case &c : cases) {
		SCOPED_TRACE(c.method);
		called.insert(c.method);
		const call_result r = call(sim.path(), c.method, c.input);
		expect_one_object(r);
		EXPECT_EQ(r.doc.value("ok", !c.ok), c.ok) << r.out;
		EXPECT_EQ(r.doc.value("command", ""), c.cli.empty() ? r.doc.value("command", "") : c.cli.front());
		if (!c.cli.empty()) {
			std::vector<std::string> argv = {vornctl_path(), "-p", sim.path(), "--json"};
			argv.insert(argv.end(), c.cli.begin(), c.cli.end());
			EXPECT_EQ(r.doc, json::parse(run(argv).out));
		}
	}
	// Numbers stay numbers, and nothing is clipped.
	const call_result clients = call(sim.path(), "clients", "{}");
	EXPECT_LT(clients.doc["clients"][0]["rssi"], 0);
	EXPECT_TRUE(clients.doc["clients"][0]["connected_s"].is_number_integer());

	const json methods = json::parse(run({vornctl_path(), "rpcd", "list"}).out);
	for (const auto &[name, args] : methods.items()) {
		const bool kelbctrl = name == "bh_reset" || name == "onboard"; // tested through vornctl
		EXPECT_TRUE(kelbctrl || called.count(name) == 1) << name << " is not called";
	}
}

TEST(RpcdCall, ARefusalAndAMissingDaemonComeBackInTheObject)
{
	sim_process sim;
	const call_result refused = call(sim.path(), "steer", R"({"sta":"02:c1:1e:00:00:99","target":"02:76:6e:10:01:01"})");
	expect_one_object(refused);
	EXPECT_EQ(refused.doc["exit_code"], 1);
	EXPECT_EQ(refused.doc["answer"], "FAIL unknown client");

	const call_result gone = call(unique_tmp_path("no-daemon"), "role", "{}");
	expect_one_object(gone);
	EXPECT_EQ(gone.doc["exit_code"], 3);
	EXPECT_NE(gone.doc.value("error", "").find("no daemon"), std::string::npos);
}

// The enrollee backhaul information that set_enrollee_bh set may hold a
// key: it is the write group's, and no read method returns it, though the
// daemon's settings line in the topology report shows it.
TEST(RpcdCall, ReadMethodsBlankTheEnrolleeBackhaulValue)
{
	sim_process sim;
	const call_result set = call(sim.path(), "enrollee_bh", R"({"info":"k3y-0f-the-mesh","value":1})");
	ASSERT_EQ(set.doc["exit_code"], 0) << set.out;
	// The operator's own command line shows the daemon's report as it is.
	EXPECT_NE(vornctl(sim.path(), {"topology", "--raw"}).out.find("enrollee_bh=k3y-0f-the-mesh "), std::string::npos);
	for (const char *method : {"topology", "status"}) {
		SCOPED_TRACE(method);
		const call_result read = call(sim.path(), method, "{}");
		expect_one_object(read);
		EXPECT_EQ(read.doc["exit_code"], 0) << read.out;
		EXPECT_EQ(read.out.find("k3y-0f-the-mesh"), std::string::npos) << read.out;
	}
	const call_result topology = call(sim.path(), "topology", "{}");
	EXPECT_NE(topology.doc.value("text", "").find("enrollee_bh=[redacted] enrollee_value=01"), std::string::npos)
		<< topology.out;
}

// Nor does any read method tell how long that value is: what each returns
// for a short value and for a long one is the same, numbers included.
TEST(RpcdCall, ReadMethodsTellNothingOfTheEnrolleeBackhaulValue)
{
	sim_process sim;
	const std::pair<const char *, const char *> reads[] = {
		{"topology", "{}"},
		{"topology", R"({"raw":true})"},
		{"topology", R"({"format":"netjson"})"},
		{"status", "{}"},
		{"de_dump", "{}"},
	};
	std::vector<json> seen[2];
	for (const char *info : {"k", "a-much-longer-k3y-0f-the-mesh"}) {
		const call_result set =
			call(sim.path(), "enrollee_bh", std::string(R"({"info":")") + info + R"(","value":1})");
		ASSERT_EQ(set.doc["exit_code"], 0) << set.out;
		for (const auto &[method, args] : reads)
			seen[info[1] != '\0'].push_back(call(sim.path(), method, args).doc);
	}
	for (size_t i = 0; i < std::size(reads); i++) {
		EXPECT_EQ(seen[0][i]["exit_code"], 0) << seen[0][i];
		EXPECT_EQ(json::diff(seen[0][i], seen[1][i]), json::array()) << reads[i].first << " " << reads[i].second;
	}
}

// The bridge answers within its deadline: scan_result polls once and says
// whether the results are there; the caller asks again.
TEST(RpcdCall, ScanResultPollsOnceAndSaysWhetherTheResultsAreReady)
{
	sim_process sim({"--waiting-polls", "2"});
	ASSERT_EQ(call(sim.path(), "scan", R"({"param":["5g","36"]})").doc["ok"], true);
	for (int poll = 1; poll <= 3; poll++) {
		SCOPED_TRACE(poll);
		const call_result r = call(sim.path(), "scan_result", R"({"band":"5g"})");
		expect_one_object(r);
		EXPECT_EQ(r.doc["ok"], true) << r.out;
		EXPECT_EQ(r.doc["ready"], poll == 3) << r.out;
		EXPECT_EQ(r.doc["waiting_polls"], poll == 3 ? 0 : 1) << r.out;
		EXPECT_EQ(r.doc.value("answer", "").rfind(poll == 3 ? "RESULTS" : "WAITING", 0), 0u) << r.out;
	}
}

struct hostile_case {
	const char *method;
	std::string input;
	const char *error; // part of the error
};

// Inputs from web pages and remote agents: each gets its own clear error in
// one object, and nothing reaches the daemon. The bridge and the daemon run
// as root: no file a caller names is written or read.
TEST(RpcdCall, HostileInputGetsOneObjectWithAClearError)
{
	sim_process sim;
	const std::string victim = unique_tmp_path("rpcd-victim");
	std::ofstream(victim) << "precious\n";
	const std::string at_victim = R"({"path":")" + victim + R"("})";
	const std::vector<hostile_case> cases = {
		{"role", "{", "bad JSON"},
		{"role", "nope", "bad JSON"},
		{"role", "{} {}", "bad JSON"},
		{"role", "[1,2]", "expected a JSON object, got an array"},
		{"role", "\"text\"", "expected a JSON object, got a string"},
		{"steer", "null", "expected a JSON object, got null"},
		{"steer", R"({"sta":"02:c1:1e:00:00:01")", "the JSON ends inside an object"},
		{"steer", R"({"sta":"02:c1)", "the JSON ends inside a string"},
		{"scan", R"({"param":["5g")", "the JSON ends inside an array"},
		{"topology", R"({"clients":true})", "--clients applies only with --format dot, netjson or svg"},
		{"topology", R"({"format":"table","clients":true})", "--clients applies only with --format"},
		{"topology", R"({"format":"svg","raw":true})", "--raw and --format exclude each other"},
		{"topology", R"({"format":"dot","raw":false,"clients":1})", "argument 'clients' must be true or false"},
		{"bss_role", R"({"bssid":"02:76:6e:10:00:01","role":256})", "ROLE must be a number from 0 to 255"},
		{"priority", R"({"first":1.5,"second":2})", "argument 'first' must be a 32-bit integer"},
		{"no_such_method", "{}", "unknown method 'no_such_method'"},
		{"monitor", "{}", "unknown method 'monitor'"},
		{"raw", R"({"text":"GET role"})", "unknown method 'raw'"},
		{"steer", R"({"sta":"02:c1:1e:00:00:01"})", "argument 'target' is missing"},
		{"steer", R"({"sta":"02:c1:1e:00:00:01","target":5})", "argument 'target' must be a string"},
		{"steer", R"({"sta":"02:c1:1e:00:00:01","target":"zz"})", "TARGET must be a MAC address"},
		{"steer", R"({"sta":"02:c1:1e:00:00:01","target":"02:76:6e:10:01:01","extra":1})", "unknown argument 'extra'"},
		{"priority", R"({"first":"1","second":2})", "argument 'first' must be a 32-bit integer"},
		{"priority", R"({"first":1,"second":9})", "SECOND must be a number from 0 to 3"},
		{"priority", R"({"first":1,"second":99999999999999999999})", "must be a 32-bit integer"},
		{"scan", R"({"param":"5g"})", "must be an array of strings"},
		{"scan", R"({"param":[]})", "must be an array of strings"},
		{"scan", R"({"param":["5g",36]})", "argument 'param' must be a string"},
		{"topology", R"({"raw":"yes"})", "must be true or false"},
		{"wps", R"({"ifname":"wl0\u0000x"})", "NUL byte"},
		{"wps", R"({"ifname":"wl0 PBC\nCONFIG_RENEW"})", "must be one word"},
		{"wps", R"({"ifname":")" + std::string(200, 'a') + R"("})", "IFNAME does not fit"},
		{"wps", R"({"ifname":"wl0 x"})", "must be one word"},
		{"wps", R"({"ifname":"wl0\u007f"})", "must be one word"},
		{"wps", R"({"ifname":"wl0\u009b2J"})", "must be one word"},
		{"wps", R"({"ifname":"w\u00e9"})", "must be one word"},
		{"wps", "{\"ifname\":\"" + std::string(70000, 'a') + "\"}", "larger than 65536 bytes"},
		{"wps", R"({"ifname":"wl0"})" + std::string(65537 - 16, ' '), "larger than 65536 bytes"},
		{"rssi_thresh", R"({"dbm":-70.5})", "argument 'dbm' must be a 32-bit integer"},
		{"topology", R"({"format":"pdf"})", "--format must be table, dot, netjson or svg"},
		{"topology", at_victim, "unknown argument 'path'"},
		{"de_dump", at_victim, "unknown argument 'path'"},
		{"ch_score", at_victim, "unknown argument 'path'"},
		{"ch_scan_stats", at_victim, "unknown argument 'path'"},
		{"send_data", R"({"dest":"x","type":"y","file":")" + victim + R"("})", "unknown argument 'file'"},
	};
	for (const hostile_case &c : cases) {
		SCOPED_TRACE(std::string(c.method) + " " + c.input.substr(0, 60));
		const call_result r = call(sim.path(), c.method, c.input);
		expect_one_object(r);
		EXPECT_EQ(r.doc.value("ok", true), false);
		EXPECT_EQ(r.doc.value("exit_code", 0), 2);
		EXPECT_NE(r.doc.value("error", "").find(c.error), std::string::npos) << r.out;
	}
	EXPECT_EQ(read_file(victim), "precious\n");
	unlink(victim.c_str());

	// A value that looks like an option is still a value, a flag set false is
	// not set, the ends of printable ASCII are words, and 64 KiB of input is
	// taken.
	const call_result dashes = call(sim.path(), "wps", R"({"ifname":"--help"})");
	expect_one_object(dashes);
	EXPECT_EQ(dashes.doc["answer"], "FAIL unknown interface") << dashes.out;
	const call_result option_like = call(sim.path(), "send_data", R"({"dest":"--hex=00","type":"1","hex":"00ff"})");
	EXPECT_EQ(option_like.doc["payload_length"], 2) << option_like.out;
	const call_result unset = call(sim.path(), "topology", R"({"raw":false})");
	EXPECT_TRUE(unset.doc.contains("devices")) << unset.out;
	const call_result edges = call(sim.path(), "wps", R"({"ifname":"!wl0~"})");
	EXPECT_EQ(edges.doc["answer"], "FAIL unknown interface") << edges.out;
	const call_result largest = call(sim.path(), "wps", R"({"ifname":"wl0"})" + std::string(65536 - 16, ' '));
	EXPECT_EQ(largest.doc["ok"], true) << largest.out.substr(0, 200);
}

} // namespace
} // namespace vorn_test
