// SPDX-License-Identifier: MIT
// The bytes every fixed-format command and value query puts on the wire,
// the result its command kind gives for an answer, and the -1 each of them
// reports when the daemon's socket is gone.
#include "connection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using vorn_test::answer_with;
using vorn_test::connection;

using vorn_test::command_call;

// How a command turns an answer into its result.
enum class kind {
	acknowledged,     // 0 only for an answer that begins with "OK"
	status,           // 0 for any answer
	de_stats_trigger, // 0 for any answer
	length_trigger,   // the answer's length, -3 for exactly 3 bytes
	value_query,      // 0 (the record count for the client database)
};

// One row of the table that all three tests walk. The call takes only the connection, with its
// other arguments already bound, so that commands of different signatures run in the same loop;
// the kind selects the result expected for each answer.
struct wire_case {
	const char *name;
	command_call call;
	std::string sent;
	kind command_kind;
};

// Two answers that tell the kinds apart: "NO!" fails an acknowledged command
// and is the 3-byte answer of a length trigger; "OK" is 2 bytes long.
struct kind_results {
	// The result for the answer "OK".
	int ok;
	// The result for the answer "NO!".
	int no;
};

// Turns a kind into its two expected results. A length trigger gives 2 for "OK", but -3 for "NO!",
// because that answer is exactly 3 bytes long; an acknowledged command gives 0 and -1.
kind_results results_of(kind k)
{
	switch (k) {
	case kind::acknowledged:
		return {0, -1};
	case kind::length_trigger:
		return {2, -3};
	case kind::status:
	case kind::de_stats_trigger:
	case kind::value_query:
		// These kinds give 0 for both answers. They are listed without a default label so that a
		// compiler that checks enum switches can point out a kind added later.
		break;
	}
	return {0, 0};
}

// Longer than the largest buffer size used below, 128, so that a row built on it is cut whatever
// the length of its command word.
const std::string long_text(200, 'x');

// What a command buffer of size bytes keeps of a text.
std::string cut(const std::string &text, size_t size)
{
	// One byte of the buffer goes to the terminating zero: a size of 50 keeps 49 characters, so
	// "MANDATE_STEER " with its 14 leaves room for 35 x's.
	return text.substr(0, size - 1);
}

std::string repeat(char c, size_t n)
{
	return std::string(n, c);
}

const uint8_t example_mac[6] = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// Holds bytes below 0x10, which need a leading zero, and bytes with letter digits, which must come
// out in lower case.
const uint8_t extreme_mac[6] = {0x00, 0x0a, 0xff, 0x10, 0x09, 0xf0};

// This and the next six functions give value queries the one-argument form the table needs. They
// supply storage for the output and drop it, since these tests look only at the datagram and the
// return value.
int get_role(vorn_interface_ctrl *c)
{
	int role;
	return vorn_interface_get_role(c, &role);
}

int get_conn_status(vorn_interface_ctrl *c)
{
	int s1, s2;
	return vorn_interface_get_conn_status(c, &s1, &s2);
}

int bh_conn_status(vorn_interface_ctrl *c)
{
	uint8_t b;
	return vorn_interface_bh_ConnectionStatus(c, &b);
}

int bh_conn_type(vorn_interface_ctrl *c)
{
	uint8_t b;
	return vorn_interface_bh_ConnectionType(c, &b);
}

int get_client_db(vorn_interface_ctrl *c)
{
	uint8_t buf[64];
	// Passed by address, so it has to hold the buffer's capacity before the call.
	size_t len = sizeof buf;
	return vorn_interface_get_client_db(c, buf, &len);
}

int get_bh_ap(vorn_interface_ctrl *c)
{
	// The call is given no length, so the buffer must be large enough for whatever the call
	// stores.
	std::vector<uint8_t> buf(900);
	return vorn_interface_get_bh_ap(c, buf.data());
}

int get_fh_ap(vorn_interface_ctrl *c)
{
	std::vector<uint8_t> buf(900);
	return vorn_interface_get_fh_ap(c, buf.data());
}

// Built on the first call and shared by the tests. Each expected text is written out or computed
// by cut and repeat, independently of the library. Some rows sit right at a limit: "trigger_wps ",
// 50 w's and a blank make 63 characters, after which PBC no longer fits, and "SET rssith " with
// its 11 characters leaves 38 r's of a 49-character text.
const std::vector<wire_case> &wire_cases()
{
	// The lambdas keep this pointer by value for as long as the table lives. That works because
	// long_text has static storage and is not changed. Strings made inside a lambda by repeat last
	// only until the call returns.
	const char *l = long_text.c_str();
	static const std::vector<wire_case> cases = {
		{"enrollee bh, text with spaces, value 10",
		 [](auto c) { return vorn_interface_set_enrollee_bh_info(c, "bh0 extra", 10); },
		 "set_enrollee_bh bh0 extra 0a", kind::acknowledged},
		{"enrollee bh cut at 128",
		 [l](auto c) { return vorn_interface_set_enrollee_bh_info(c, l, 255); },
		 cut("set_enrollee_bh " + long_text, 128), kind::acknowledged},
		{"bss role, example address",
		 [](auto c) { return vorn_interface_set_bss_role(c, example_mac, 1); },
		 "set_bss_role 02:1a:2b:3c:4d:5e 01", kind::acknowledged},
		{"bss role, lowercase padded hex",
		 [](auto c) { return vorn_interface_set_bss_role(c, extreme_mac, 0xab); },
		 "set_bss_role 00:0a:ff:10:09:f0 ab", kind::acknowledged},
		{"map wps", [](auto c) { return vorn_interface_trigger_map_wps(c, "wlan0"); },
		 "trigger_wps wlan0 PBC", kind::acknowledged},
		{"map wps, 50 characters lose PBC",
		 [](auto c) { return vorn_interface_trigger_map_wps(c, repeat('w', 50).c_str()); },
		 "trigger_wps " + repeat('w', 50) + " ", kind::acknowledged},
		{"bh steer selection",
		 [](auto c) { return vorn_interface_trigger_bh_steer(c, "aa:bb", "cc dd"); },
		 "ap_selection_bh_steer aa:bb cc dd", kind::acknowledged},
		{"bh steer selection cut at 128",
		 [l](auto c) { return vorn_interface_trigger_bh_steer(c, "a", l); },
		 cut("ap_selection_bh_steer a " + long_text, 128), kind::acknowledged},
		{"select best ap", vorn_interface_select_best_ap, "SELECT BEST AP", kind::status},
		{"rssi thresh", [](auto c) { return vorn_interface_set_rssi_thresh(c, "-70"); },
		 "SET rssith -70", kind::status},
		{"rssi thresh, 60 characters",
		 [](auto c) { return vorn_interface_set_rssi_thresh(c, repeat('r', 60).c_str()); },
		 "SET rssith " + repeat('r', 38), kind::status},
		{"ch util thresh",
		 [](auto c) { return vorn_interface_set_ChUtil_thresh(c, "1", "2", "3"); },
		 "SET CH_Utilth 1 2 3", kind::status},
		{"ch util thresh cut at 50",
		 [l](auto c) { return vorn_interface_set_ChUtil_thresh(c, "1", "2", l); },
		 cut("SET CH_Utilth 1 2 " + long_text, 50), kind::status},
		{"mandate steer",
		 [](auto c) { return vorn_interface_mandate_steer(c, "sta", "bss"); },
		 "MANDATE_STEER sta bss", kind::status},
		{"mandate steer cut at 50",
		 [l](auto c) { return vorn_interface_mandate_steer(c, l, "bss"); },
		 cut("MANDATE_STEER " + long_text, 50), kind::status},
		{"bh steer", [](auto c) { return vorn_interface_bh_steer(c, "a", "b"); }, "BHSTEER a b",
		 kind::status},
		{"bh steer cut at 50", [l](auto c) { return vorn_interface_bh_steer(c, "a", l); },
		 cut("BHSTEER a " + long_text, 50), kind::status},
		{"steer enable", [](auto c) { return vorn_interface_Set_Steer(c, "1"); }, "STEER_EN_DIS 1",
		 kind::status},
		{"steer enable, 10 characters",
		 [](auto c) { return vorn_interface_Set_Steer(c, "0123456789"); }, "STEER_EN_DIS 012345",
		 kind::status},
		{"config renew", vorn_interface_config_renew, "CONFIG_RENEW", kind::status},
		{"renew", vorn_interface_set_renew, "renew", kind::status},
		{"dhcp ctl", vorn_interface_set_dhcp_ctl, "dhcp_ctl", kind::status},
		{"read bh config", vorn_interface_read_bh_config, "read_bh_config", kind::status},
		{"force channel switch, fifth parameter last",
		 [](auto c) { return vorn_interface_forceChSwitch(c, "a", "b", "c", "d"); },
		 "force_ch_switch a b c d", kind::status},
		{"force channel switch cut at 100",
		 [l](auto c) { return vorn_interface_forceChSwitch(c, "a", "b", "c", l); },
		 cut("force_ch_switch a b c " + long_text, 100), kind::status},
		{"tx power",
		 [](auto c) { return vorn_interface_set_txpower_percentage(c, "wl0", "5g", "50"); },
		 "set_txpower_percentage wl0 5g 50", kind::status},
		{"tx power cut at 100",
		 [l](auto c) { return vorn_interface_set_txpower_percentage(c, "a", "b", l); },
		 cut("set_txpower_percentage a b " + long_text, 100), kind::status},
		{"preferred channel",
		 [](auto c) { return vorn_interface_user_preferred_channel(c, "36"); },
		 "SET user_preferred_channel 36", kind::status},
		{"preferred channel cut at 100",
		 [l](auto c) { return vorn_interface_user_preferred_channel(c, l); },
		 cut("SET user_preferred_channel " + long_text, 100), kind::status},
		{"de stats", [](auto c) { return vorn_interface_trigger_de_dump(c, "all"); },
		 "get_de_stats all", kind::de_stats_trigger},
		{"de stats cut at 100", [l](auto c) { return vorn_interface_trigger_de_dump(c, l); },
		 cut("get_de_stats " + long_text, 100), kind::de_stats_trigger},
		{"channel scan", [](auto c) { return vorn_interface_trigger_ch_scan(c, "5g"); },
		 "CH_SCAN 5g", kind::length_trigger},
		{"channel scan cut at 100", [l](auto c) { return vorn_interface_trigger_ch_scan(c, l); },
		 cut("CH_SCAN " + long_text, 100), kind::length_trigger},
		{"channel plan", [](auto c) { return vorn_interface_trigger_ch_plan_R2(c, "5g"); },
		 "CH_PLAN_R2 5g", kind::length_trigger},
		{"channel plan cut at 100",
		 [l](auto c) { return vorn_interface_trigger_ch_plan_R2(c, l); },
		 cut("CH_PLAN_R2 " + long_text, 100), kind::length_trigger},
		{"role", get_role, "GET role", kind::value_query},
		{"connection status", get_conn_status, "CONN_STATUS", kind::value_query},
		{"backhaul connection status", bh_conn_status, "BH_CONN_STATUS", kind::value_query},
		{"backhaul connection type", bh_conn_type, "BH_CONN_TYPE", kind::value_query},
		{"client database", get_client_db, "get_client_DB 1 200", kind::value_query},
		{"backhaul interfaces", get_bh_ap, "GET_BH_if_AP", kind::value_query},
		{"fronthaul interfaces", get_fh_ap, "GET_FH_if_AP", kind::value_query},
	};
	return cases;
}

TEST(CommandWire, EachCommandSendsExactlyItsText)
{
	connection conn;
	conn.daemon->set_default(answer_with("OK"));
	for (const wire_case &c : wire_cases()) {
		SCOPED_TRACE(c.name);
		// The endpoint's record grows over the whole loop, so the check is on the increase and not
		// on the total.
		const size_t before = conn.daemon->received().size();
		// "OK" gives 0 or 2 depending on the kind, so a negative value means that the command
		// failed.
		EXPECT_GE(c.call(conn.ctrl), 0);
		// Has to hold before the text is compared: if a command sent nothing, the last datagram
		// would still be the previous row's. A failure here ends the whole test, not just this
		// row.
		ASSERT_EQ(conn.daemon->received().size(), before + 1);
		EXPECT_EQ(conn.last_sent(), c.sent);
	}
}

TEST(CommandWire, EachCommandsResultFollowsItsKind)
{
	// Declared as std::string so that the literals are converted; the concatenation and the
	// comparison below would not work on plain character pointers.
	for (const std::string answer : {"OK", "NO!"}) {
		SCOPED_TRACE("answer " + answer);
		// A new connection and daemon for each answer, so that one default answer covers the whole
		// table.
		connection conn;
		conn.daemon->set_default(answer_with(answer));
		for (const wire_case &c : wire_cases()) {
			SCOPED_TRACE(c.name);
			const kind_results expected = results_of(c.command_kind);
			EXPECT_EQ(c.call(conn.ctrl), answer == "OK" ? expected.ok : expected.no);
		}
	}
}

TEST(CommandWire, EveryCommandFailsWhenTheDaemonSocketIsGone)
{
	connection conn;
	// The connection is opened first and loses its daemon afterwards, because an open without a
	// daemon would already fail. The rows then share this connection, so a failed command must
	// leave it in a state where the next one reports its own failure.
	conn.lose_daemon();
	for (const wire_case &c : wire_cases()) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.call(conn.ctrl), VORN_FAILED);
	}
}

} // namespace
