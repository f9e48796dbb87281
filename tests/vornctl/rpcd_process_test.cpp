// vornctl as rpcd runs its plugins: `vornctl rpcd list` once, then
// `vornctl rpcd call METHOD` with the arguments on standard input.
#include "vornctl_support.h"

#include "fake_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>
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
		// Only the exact word "changes" in the third tab-separated field gives true. A line that
		// starts "rpcd", tab, "rpcd MODE [METHOD]", tab, "changes" sets table["rpcd"] to true;
		// other text or a missing field gives false.
		table[name] = state == "changes";
	}
	return table;
}

// Method names carry underscores where commands carry hyphens, so "scan-noise" becomes
// "scan_noise". The argument is taken by value, so the caller's string keeps its hyphens.
std::string method_of(std::string command)
{
	for (char &c : command)
		c = c == '-' ? '_' : c;
	return command;
}

// What rpcd gets from one call: the plugin's exit code and its output.
struct call_result {
	// The exit status of the process, which is not the command's result: that stands in doc's own
	// exit_code member. A refused steer has 0 here and 1 there.
	int exit_code;
	std::string out;
	json doc;
};

// Feeds the input to the plugin through a temporary file and a shell redirection, then parses
// whatever came back. Callers pass doc through expect_one_object before they rely on its members.
call_result call(const std::string &socket, const std::string &method, const std::string &input)
{
	const std::string file = unique_tmp_path("rpcd-input");
	// The unnamed stream is destroyed at the end of this statement, which flushes and closes the
	// file before the shell opens it. Binary mode keeps the bytes exactly as the case gives them.
	std::ofstream(file, std::ios::binary) << input;
	// The program, the method and the file go in as $0, $1 and $2, so the shell does not parse
	// their text as script. exec replaces the shell, and the exit code is therefore vornctl's own.
	const finished f = run({"/bin/sh", "-c", "exec \"$0\" rpcd call \"$1\" < \"$2\"", vornctl_path(), method, file},
			       {{"VORN_CTRL", socket}});
	unlink(file.c_str());
	// With exceptions turned off, output that is not JSON becomes a discarded value. Its
	// is_object() is false, so expect_one_object fails and prints the output instead of the test
	// ending in a parse exception.
	return {f.exit_code, f.out, json::parse(f.out, nullptr, false)};
}

// Exactly one JSON object on one line, and nothing else.
void expect_one_object(const call_result &c)
{
	// Zero is expected for failed commands too: the failure is told in the object, not by the
	// process.
	EXPECT_EQ(c.exit_code, 0) << c.out;
	EXPECT_TRUE(c.doc.is_object()) << c.out;
	// The parser would also accept an object spread over several lines; counting line feeds is
	// what holds the output to one line with its ending.
	EXPECT_EQ(std::count(c.out.begin(), c.out.end(), '\n'), 1) << c.out;
	EXPECT_TRUE(c.doc.contains("exit_code")) << c.out;
}

TEST(RpcdList, OffersEveryCommandOfTheTableWithTypedArguments)
{
	const finished f = run({vornctl_path(), "rpcd", "list"});
	// An assertion that stops the test, because the throwing parse below needs real output.
	ASSERT_EQ(f.exit_code, 0) << f.err;
	const json methods = json::parse(f.out);
	ASSERT_TRUE(methods.is_object());

	std::set<std::string> expected;
	// The expected set comes from the command table, so a new command must either appear in rpcd
	// list or be added to the names left out here. Comparing whole sets catches missing and
	// surplus methods alike.
	for (const auto &[name, changes] : command_table())
		if (name != "monitor" && name != "wait" && name != "raw" && name != "rpcd" && name != "clean-sockets" &&
		    name != "capture")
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
	// A braced list of pairs that each start with a string becomes a JSON object, and the order of
	// its keys does not matter to the comparison.
	EXPECT_EQ(methods["steer"], json({{"sta", "str"}, {"target", "str"}}));
	EXPECT_EQ(methods["priority"], json({{"first", 32}, {"second", 32}, {"third", 32}}));
	EXPECT_EQ(methods["channel"]["channel"], 32);
	EXPECT_EQ(methods["scan"]["param"], json::array());
	EXPECT_EQ(methods["topology"], json({{"path", "str"}, {"raw", true}, {"format", "str"}, {"clients", true}}));
	EXPECT_EQ(methods["send_data"], json({{"dest", "str"}, {"type", "str"}, {"hex", "str"}, {"file", "str"}}));
}

TEST(RpcdAcl, ReadsAndWritesFollowTheTablesStateColumn)
{
	std::ifstream in(std::string(VORN_SOURCE_DIR) + "/share/rpcd/acl.d/vorn.json");
	const json acl = json::parse(in);
	std::set<std::string> read, write;
	for (const auto &m : acl["vorn-read"]["read"]["ubus"]["vorn"])
		read.insert(m);
	for (const auto &m : acl["vorn-write"]["write"]["ubus"]["vorn"])
		write.insert(m);
	const json methods = json::parse(run({vornctl_path(), "rpcd", "list"}).out);
	const std::map<std::string, bool> table = command_table();
	for (const auto &[command, changes] : table) {
		const std::string m = method_of(command);
		// Commands that the bridge does not offer, such as monitor, have no place in the access
		// list.
		if (!methods.contains(m))
			continue;
		SCOPED_TRACE(m);
		// A method must stand in exactly one of the two lists: one that changes state counts 0 in
		// read and 1 in write, a query the reverse.
		EXPECT_EQ(read.count(m), changes ? 0u : 1u);
		EXPECT_EQ(write.count(m), changes ? 1u : 0u);
	}
	// Once each method is known to be in exactly one list, equal totals mean that neither list
	// names something else. One stale name in read would make the sum one too large.
	EXPECT_EQ(read.size() + write.size(), methods.size());
}

struct method_case {
	const char *method;
	const char *input;
	std::vector<std::string> cli; // the same as vornctl --json arguments; empty: not compared
	// The value expected in the answer's "ok"; a case states it only when the simulator should
	// refuse.
	bool ok = true;
};

// Every method against the simulator; for the queries and reports the
// object is --json's document.
TEST(RpcdCall, EveryMethodAnswersWithTheDocumentOfJsonOutput)
{
	// One simulator serves the whole table, so a case can meet state that an earlier one set.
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
		// The fallback is the opposite of what is expected, so an answer without "ok" fails
		// whether the case wants true or false.
		EXPECT_EQ(r.doc.value("ok", !c.ok), c.ok) << r.out;
		// The object names the command with its hyphens, "conn-status" for the method conn_status.
		// Where cli is empty both sides are the same value, and nothing is compared.
		EXPECT_EQ(r.doc.value("command", ""), c.cli.empty() ? r.doc.value("command", "") : c.cli.front());
		if (!c.cli.empty()) {
			std::vector<std::string> argv = {vornctl_path(), "-p", sim.path(), "--json"};
			argv.insert(argv.end(), c.cli.begin(), c.cli.end());
			// The documents are compared whole, so a member that only one of the two paths emits
			// fails the case.
			EXPECT_EQ(r.doc, json::parse(run(argv).out));
		}
	}
	// Numbers stay numbers, and nothing is clipped.
	const call_result clients = call(sim.path(), "clients", "{}");
	// nlohmann::json orders strings after numbers, so an rssi sent as text would not be less than
	// 0.
	EXPECT_LT(clients.doc["clients"][0]["rssi"], 0);
	EXPECT_TRUE(clients.doc["clients"][0]["connected_s"].is_number_integer());

	const json methods = json::parse(run({vornctl_path(), "rpcd", "list"}).out);
	for (const auto &[name, args] : methods.items()) {
		const bool kelbctrl = name == "bh_reset" || name == "onboard"; // tested through vornctl
		// Ties the case table to rpcd list: a method added to vornctl without a case above fails
		// here by name.
		EXPECT_TRUE(kelbctrl || called.count(name) == 1) << name << " is not called";
	}
}

TEST(RpcdCall, ARefusalAndAMissingDaemonComeBackInTheObject)
{
	sim_process sim;
	// The address is well formed and so passes vornctl's own check; the refusal is the daemon's,
	// which gives exit_code 1 and its answer word for word.
	const call_result refused = call(sim.path(), "steer", R"({"sta":"02:c1:1e:00:00:99","target":"02:76:6e:10:01:01"})");
	expect_one_object(refused);
	EXPECT_EQ(refused.doc["exit_code"], 1);
	EXPECT_EQ(refused.doc["answer"], "FAIL unknown client");

	const call_result gone = call(unique_tmp_path("no-daemon"), "role", "{}");
	expect_one_object(gone);
	EXPECT_EQ(gone.doc["exit_code"], 3);
	EXPECT_NE(gone.doc.value("error", "").find("no daemon"), std::string::npos);
}

struct hostile_case {
	const char *method;
	std::string input;
	const char *error; // part of the error
};

// Inputs from web pages and remote agents: each gets its own clear error in
// one object, and nothing reaches the daemon.
TEST(RpcdCall, HostileInputGetsOneObjectWithAClearError)
{
	sim_process sim;
	const std::vector<hostile_case> cases = {
		{"role", "{", "bad JSON"},
		{"role", "nope", "bad JSON"},
		{"role", "{} {}", "bad JSON"},
		{"role", "[1,2]", "must be a JSON object"},
		{"role", "\"text\"", "must be a JSON object"},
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
		{"wps", "{\"ifname\":\"" + std::string(70000, 'a') + "\"}", "larger than 65536 bytes"},
		{"de_dump", R"({"path":"/tmp/)" + std::string(40, 'p') + R"("})", "the daemon takes at most 29"},
	};
	for (const hostile_case &c : cases) {
		// Cuts the input to 60 characters so that the longest case does not flood the trace.
		SCOPED_TRACE(std::string(c.method) + " " + c.input.substr(0, 60));
		const call_result r = call(sim.path(), c.method, c.input);
		expect_one_object(r);
		// Here too the fallbacks, true and 0, are the wrong values, so an object that lacks a
		// member fails.
		EXPECT_EQ(r.doc.value("ok", true), false);
		EXPECT_EQ(r.doc.value("exit_code", 0), 2);
		EXPECT_NE(r.doc.value("error", "").find(c.error), std::string::npos) << r.out;
	}
	// A value that looks like an option is still a value.
	const call_result dashes = call(sim.path(), "wps", R"({"ifname":"--help"})");
	expect_one_object(dashes);
	// The daemon's refusal shows that the text travelled as an interface name; read as an option
	// it would have brought up the help.
	EXPECT_EQ(dashes.doc["answer"], "FAIL unknown interface") << dashes.out;
}

} // namespace
} // namespace vorn_test
