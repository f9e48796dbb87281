// SPDX-License-Identifier: MIT
// What the daemon sends is not trusted: a report, an answer or an event
// with terminal controls, backslashes, C1 controls and bytes that are no
// UTF-8, or with fields missing. vornctl against a fake daemon that writes
// such a report: every text form is safe for a terminal, every JSON form
// is valid UTF-8, and a missing field is "-" or null, never a crash.
#include "vornctl_support.h"

#include "fake_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace vorn_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Every kind of hostile byte in names, SSIDs and values: a window-title
// sequence, a backslash, a C1 CSI (UTF-8 c2 9b), a stray 0xff and a valid
// "é" (c3 a9); a device without role= or al_mac=, clients without bssid=
// or band=.
const std::string hostile_report = "topology v1\n"
				   "device ctl\x1b]0;pwned\x07 al_mac=02:76:6e:00:00:00 role=controller connected=1 "
				   "backhaul=none\n"
				   "  bss wl0 bssid=02:76:6e:10:00:01 band=2g channel=6 ssid=caf\xc3\xa9\xc2\x9b\xff\n"
				   "  client 02:c1:1e:00:00:01 rssi=-40\n"
				   "device a\\b connected=1 backhaul=ethernet\n"
				   "  client 02:c1:1e:00:00:02 bssid=02:76:6e:10:00:01 band=5g\n"
				   "device q\"x connected=1 backhaul=ethernet\n";

// Bytes a terminal takes as controls, or that are no UTF-8: none may reach
// it. Line feeds, tabs and (from a pseudo-terminal) carriage returns may.
std::string unsafe_for_terminal(const std::string &text)
{
	for (size_t i = 0; i < text.size(); i++) {
		const auto c = static_cast<uint8_t>(text[i]);
		if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f)
			return "control byte at " + std::to_string(i);
		if (c < 0x80)
			continue;
		size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
		if (len == 0 || i + len > text.size() || (c == 0xc2 && static_cast<uint8_t>(text[i + 1]) < 0xa0))
			return "no UTF-8, or a C1 control, at " + std::to_string(i);
		i += len - 1;
	}
	return "";
}

// The client records of two clients, served by devices 0 and 1.
std::string client_records()
{
	std::string out;
	for (uint8_t i = 0; i < 2; i++) {
		std::string r(26, '\0');
		r[5] = static_cast<char>(i + 1);
		r[24] = static_cast<char>(i);
		out += r;
	}
	return out;
}

struct form_case {
	std::vector<std::string> args;
	std::vector<reaction> answers; // in the order vornctl asks
	std::string shown;             // in the text form
};

form_case netjson_case()
{
	return {{"topology", "--format", "netjson", "--clients"}, {write_report(hostile_report)}, "\"id\": null"};
}

std::vector<form_case> forms()
{
	const reaction report = write_report(hostile_report);
	return {
		{{"topology"}, {report}, "ctl\\x1b]0;pwned\\x07  02:76:6e:00:00:00  controller"},
		{{"topology"}, {report}, "a\\\\b" + std::string(17, ' ') + "-" + std::string(18, ' ') + "-  "},
		{{"topology", "--format", "dot", "--clients"}, {report}, "label=\"a\\\\\\\\b\\n-\", tooltip=\"-\"];"},
		{{"topology", "--format", "dot"}, {report}, "label=\"q\\\"x\\n-\""},
		netjson_case(),
		{{"topology", "--raw"}, {report}, "caf\xc3\xa9\\xc2\\x9b\\xff"},
		{{"de-dump"}, {report}, "ctl\\x1b]0;pwned\\x07"},
		{{"ch-score"}, {report}, "\\x1b"},
		{{"ch-scan-stats"}, {report}, "\\x1b"},
		{{"status"},
		 {answer_with("\x01"), answer_with(std::string(8, '\0')), answer_with("\x02"), answer_with(std::string(1, '\0')),
		  answer_with(""), report},
		 "ctl\\x1b]0;pwned\\x07"},
		{{"clients"}, {answer_with(client_records()), report}, "ctl\\x1b]0;pwned\\x07\n"},
		{{"clients"}, {answer_with(client_records()), report}, "  a\\\\b\n"},
		{{"raw", "ECHO"}, {answer_with("a\\b\x1b[2J\xc2\x9b")}, "a\\\\b\\x1b[2J\\xc2\\x9b"},
	};
}

// A fake daemon scripted with the case's answers, and its dump path.
finished run_form(const form_case &c, std::vector<std::string> front)
{
	fake_endpoint daemon;
	for (const reaction &r : c.answers)
		daemon.script(r);
	front.insert(front.begin(), {vornctl_path(), "-p", daemon.address()});
	front.insert(front.end(), c.args.begin(), c.args.end());
	return run(front);
}

TEST(VornctlDaemonBytes, TextFormsAreEscapedForATerminalAndShowMissingFields)
{
	for (const form_case &c : forms()) {
		SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] + " " + c.args.back() : ""));
		const finished f = run_form(c, {});
		ASSERT_EQ(f.exit_code, 0) << f.err;
		if (c.args.size() == 2 && c.args[1] == "--raw") {
			EXPECT_EQ(f.out, hostile_report); // not a terminal: as the daemon wrote it
			continue;
		}
		if (c.args.size() > 2 && c.args[2] == "dot") {
			EXPECT_EQ(run_program(launch{{"/bin/sh", "-c", "exec dot -Tjson >/dev/null"}, {}, f.out, true}).exit_code, 0)
				<< f.out; // Graphviz reads it
		}
		EXPECT_EQ(unsafe_for_terminal(f.out), "") << f.out;
		EXPECT_EQ(unsafe_for_terminal(f.err), "") << f.err;
		EXPECT_NE(f.out.find(c.shown), std::string::npos) << f.out;
		EXPECT_EQ(f.out.find("(null)"), std::string::npos) << f.out;
	}
}

TEST(VornctlDaemonBytes, RawOnATerminalIsEscaped)
{
	fake_endpoint daemon;
	daemon.script(write_report(hostile_report));
	const finished f = run_on_terminal({vornctl_path(), "-p", daemon.address(), "topology", "--raw"});
	EXPECT_EQ(f.exit_code, 0) << f.out;
	EXPECT_EQ(unsafe_for_terminal(f.out), "") << f.out;
	EXPECT_NE(f.out.find("ctl\\x1b]0;pwned\\x07 al_mac="), std::string::npos) << f.out;
	EXPECT_NE(f.out.find("device a\\\\b "), std::string::npos) << f.out;
}

// JSON is valid UTF-8 (nlohmann's parser refuses anything else), and C1
// controls and stray bytes are \u00XX escapes, never raw bytes.
TEST(VornctlDaemonBytes, JsonFormsAreValidUtf8WithControlsEscaped)
{
	for (const form_case &c : forms()) {
		SCOPED_TRACE(c.args.front());
		const finished f = run_form(c, {"--json"});
		ASSERT_EQ(f.exit_code, 0) << f.err;
		EXPECT_EQ(unsafe_for_terminal(f.out), "") << f.out;
		const json doc = json::parse(f.out, nullptr, false);
		ASSERT_FALSE(doc.is_discarded()) << f.out;
	}
	const finished f = run_form(forms()[0], {"--json"});
	const json doc = json::parse(f.out);
	EXPECT_EQ(doc["devices"][0]["name"], "ctl\x1b]0;pwned\x07");
	EXPECT_EQ(doc["devices"][0]["bsses"][0]["ssid"], "caf\xc3\xa9\xc2\x9b\xc3\xbf"); // é as it came; 0xff as U+00FF
	EXPECT_NE(f.out.find("caf\xc3\xa9\\u009b\\u00ff"), std::string::npos) << f.out;
	EXPECT_EQ(doc["devices"][1]["name"], "a\\b");
	EXPECT_EQ(doc["devices"][1]["role"], nullptr);
	EXPECT_EQ(doc["devices"][1]["al_mac"], nullptr);

	const json graph = json::parse(run_form(netjson_case(), {}).out);
	ASSERT_EQ(graph["nodes"].size(), 5u); // three devices and two clients
	EXPECT_EQ(graph["nodes"][1]["id"], nullptr);
	EXPECT_EQ(graph["nodes"][1]["properties"]["role"], nullptr);
	for (const json &link : graph["links"]) {
		SCOPED_TRACE(link.dump());
		if (link["target"] == "02:c1:1e:00:00:01") {
			EXPECT_EQ(link["source"], "02:76:6e:00:00:00"); // the device it is listed under
			EXPECT_EQ(link["properties"]["bssid"], nullptr);
			EXPECT_EQ(link["properties"]["band"], nullptr);
		}
	}
}

// An event's fields keep their bytes in JSON (as valid UTF-8) and their
// type, under the names the man page gives; its text line, and what --exec
// reports about it, are escaped.
TEST(VornctlDaemonBytes, EventsAreEscapedAndKeepTheirTypes)
{
	for (const bool as_json : {false, true}) {
		SCOPED_TRACE(as_json);
		fake_endpoint daemon;
		reaction attach = answer_with("OK\n");
		attach.after = {"<3>EV\x1b[2J d\xff\xc2\x85 a\\b", "<3>CLIENT-RSSI 02:c1:1e:00:00:01 -61",
				"<3>BH-STEERED 02:76:6e:00:01:00 ethernet 02:76:6e:10:03:01", "<3>BSS-ROLE 02:76:6e:10:00:01 03"};
		daemon.script(attach);
		daemon.set_default(answer_with("OK\n")); // DETACH
		std::vector<std::string> argv = {vornctl_path(), "-p", daemon.address(), "monitor", "-n", "4", "--exec",
						 "/bin/false"};
		if (as_json)
			argv.insert(argv.begin() + 3, "--json");
		const finished f = run(argv);
		EXPECT_EQ(f.exit_code, 0) << f.err;
		EXPECT_EQ(unsafe_for_terminal(f.out), "") << f.out;
		EXPECT_EQ(unsafe_for_terminal(f.err), "") << f.err;
		EXPECT_NE(f.err.find("for EV\\x1b[2J"), std::string::npos) << f.err;
		if (!as_json) {
			EXPECT_NE(f.out.find("<3>EV\\x1b[2J d\\xff\\xc2\\x85 a\\\\b\n"), std::string::npos) << f.out;
			continue;
		}
		const std::vector<json> lines = json_lines(f.out);
		ASSERT_EQ(lines.size(), 5u) << f.out;
		ASSERT_FALSE(lines[0].is_discarded()) << f.out;
		EXPECT_EQ(lines[0]["event"], "EV\x1b[2J");
		EXPECT_EQ(lines[0]["args"], (json{"d\xc3\xbf\xc2\x85", "a\\b"}));
		EXPECT_EQ(lines[0]["raw"], "<3>EV\\x1b[2J d\\xff\\xc2\\x85 a\\\\b");
		EXPECT_TRUE(lines[1]["rssi"].is_number_integer()) << lines[1].dump();
		EXPECT_EQ(lines[1]["rssi"], -61);
		EXPECT_EQ(lines[2]["agent"], "02:76:6e:00:01:00");
		EXPECT_EQ(lines[2]["from_bssid"], "ethernet");
		EXPECT_EQ(lines[2]["to_bssid"], "02:76:6e:10:03:01");
		EXPECT_EQ(lines[3]["role"], 3) << lines[3].dump(); // the role bits, as fh-ap and topology give them
	}
}

} // namespace
} // namespace vorn_test
