// The bytes every fixed-format command and value query puts on the wire,
// and the -1 each of them reports when the daemon's socket is gone.
#include "connection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using vorn_test::answer_with;
using vorn_test::connection;

using command_call = std::function<int(vorn_interface_ctrl *)>;

struct wire_case {
	const char *name;
	command_call call;
	std::string sent;
};

const std::string long_text(200, 'x');

// What a command buffer of size bytes keeps of a text.
std::string cut(const std::string &text, size_t size)
{
	return text.substr(0, size - 1);
}

std::string repeat(char c, size_t n)
{
	return std::string(n, c);
}

const uint8_t example_mac[6] = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const uint8_t extreme_mac[6] = {0x00, 0x0a, 0xff, 0x10, 0x09, 0xf0};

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
	size_t len = sizeof buf;
	return vorn_interface_get_client_db(c, buf, &len);
}

int get_bh_ap(vorn_interface_ctrl *c)
{
	std::vector<uint8_t> buf(900);
	return vorn_interface_get_bh_ap(c, buf.data());
}

int get_fh_ap(vorn_interface_ctrl *c)
{
	std::vector<uint8_t> buf(900);
	return vorn_interface_get_fh_ap(c, buf.data());
}

const std::vector<wire_case> &wire_cases()
{
	const char *l = long_text.c_str();
	static const std::vector<wire_case> cases = {
		{"enrollee bh, text with spaces, value 10",
		 [](auto c) { return vorn_interface_set_enrollee_bh_info(c, "bh0 extra", 10); },
		 "set_enrollee_bh bh0 extra 0a"},
		{"enrollee bh cut at 128",
		 [l](auto c) { return vorn_interface_set_enrollee_bh_info(c, l, 255); },
		 cut("set_enrollee_bh " + long_text, 128)},
		{"bss role, example address",
		 [](auto c) { return vorn_interface_set_bss_role(c, example_mac, 1); },
		 "set_bss_role 02:1a:2b:3c:4d:5e 01"},
		{"bss role, lowercase padded hex",
		 [](auto c) { return vorn_interface_set_bss_role(c, extreme_mac, 0xab); },
		 "set_bss_role 00:0a:ff:10:09:f0 ab"},
		{"map wps", [](auto c) { return vorn_interface_trigger_map_wps(c, "wlan0"); },
		 "trigger_wps wlan0 PBC"},
		{"map wps, 50 characters lose PBC",
		 [](auto c) { return vorn_interface_trigger_map_wps(c, repeat('w', 50).c_str()); },
		 "trigger_wps " + repeat('w', 50) + " "},
		{"bh steer selection",
		 [](auto c) { return vorn_interface_trigger_bh_steer(c, "aa:bb", "cc dd"); },
		 "ap_selection_bh_steer aa:bb cc dd"},
		{"bh steer selection cut at 128",
		 [l](auto c) { return vorn_interface_trigger_bh_steer(c, "a", l); },
		 cut("ap_selection_bh_steer a " + long_text, 128)},
		{"select best ap", vorn_interface_select_best_ap, "SELECT BEST AP"},
		{"rssi thresh", [](auto c) { return vorn_interface_set_rssi_thresh(c, "-70"); },
		 "SET rssith -70"},
		{"rssi thresh, 60 characters",
		 [](auto c) { return vorn_interface_set_rssi_thresh(c, repeat('r', 60).c_str()); },
		 "SET rssith " + repeat('r', 38)},
		{"ch util thresh",
		 [](auto c) { return vorn_interface_set_ChUtil_thresh(c, "1", "2", "3"); },
		 "SET CH_Utilth 1 2 3"},
		{"ch util thresh cut at 50",
		 [l](auto c) { return vorn_interface_set_ChUtil_thresh(c, "1", "2", l); },
		 cut("SET CH_Utilth 1 2 " + long_text, 50)},
		{"mandate steer",
		 [](auto c) { return vorn_interface_mandate_steer(c, "sta", "bss"); },
		 "MANDATE_STEER sta bss"},
		{"mandate steer cut at 50",
		 [l](auto c) { return vorn_interface_mandate_steer(c, l, "bss"); },
		 cut("MANDATE_STEER " + long_text, 50)},
		{"bh steer", [](auto c) { return vorn_interface_bh_steer(c, "a", "b"); }, "BHSTEER a b"},
		{"bh steer cut at 50", [l](auto c) { return vorn_interface_bh_steer(c, "a", l); },
		 cut("BHSTEER a " + long_text, 50)},
		{"steer enable", [](auto c) { return vorn_interface_Set_Steer(c, "1"); }, "STEER_EN_DIS 1"},
		{"steer enable, 10 characters",
		 [](auto c) { return vorn_interface_Set_Steer(c, "0123456789"); }, "STEER_EN_DIS 012345"},
		{"config renew", vorn_interface_config_renew, "CONFIG_RENEW"},
		{"renew", vorn_interface_set_renew, "renew"},
		{"dhcp ctl", vorn_interface_set_dhcp_ctl, "dhcp_ctl"},
		{"read bh config", vorn_interface_read_bh_config, "read_bh_config"},
		{"force channel switch, fifth parameter last",
		 [](auto c) { return vorn_interface_forceChSwitch(c, "a", "b", "c", "d"); },
		 "force_ch_switch a b c d"},
		{"force channel switch cut at 100",
		 [l](auto c) { return vorn_interface_forceChSwitch(c, "a", "b", "c", l); },
		 cut("force_ch_switch a b c " + long_text, 100)},
		{"tx power",
		 [](auto c) { return vorn_interface_set_txpower_percentage(c, "wl0", "5g", "50"); },
		 "set_txpower_percentage wl0 5g 50"},
		{"tx power cut at 100",
		 [l](auto c) { return vorn_interface_set_txpower_percentage(c, "a", "b", l); },
		 cut("set_txpower_percentage a b " + long_text, 100)},
		{"preferred channel",
		 [](auto c) { return vorn_interface_user_preferred_channel(c, "36"); },
		 "SET user_preferred_channel 36"},
		{"preferred channel cut at 100",
		 [l](auto c) { return vorn_interface_user_preferred_channel(c, l); },
		 cut("SET user_preferred_channel " + long_text, 100)},
		{"de stats", [](auto c) { return vorn_interface_trigger_de_dump(c, "all"); },
		 "get_de_stats all"},
		{"de stats cut at 100", [l](auto c) { return vorn_interface_trigger_de_dump(c, l); },
		 cut("get_de_stats " + long_text, 100)},
		{"channel scan", [](auto c) { return vorn_interface_trigger_ch_scan(c, "5g"); },
		 "CH_SCAN 5g"},
		{"channel scan cut at 100", [l](auto c) { return vorn_interface_trigger_ch_scan(c, l); },
		 cut("CH_SCAN " + long_text, 100)},
		{"channel plan", [](auto c) { return vorn_interface_trigger_ch_plan_R2(c, "5g"); },
		 "CH_PLAN_R2 5g"},
		{"channel plan cut at 100",
		 [l](auto c) { return vorn_interface_trigger_ch_plan_R2(c, l); },
		 cut("CH_PLAN_R2 " + long_text, 100)},
		{"role", get_role, "GET role"},
		{"connection status", get_conn_status, "CONN_STATUS"},
		{"backhaul connection status", bh_conn_status, "BH_CONN_STATUS"},
		{"backhaul connection type", bh_conn_type, "BH_CONN_TYPE"},
		{"client database", get_client_db, "get_client_DB 1 200"},
		{"backhaul interfaces", get_bh_ap, "GET_BH_if_AP"},
		{"fronthaul interfaces", get_fh_ap, "GET_FH_if_AP"},
	};
	return cases;
}

TEST(CommandWire, EachCommandSendsExactlyItsText)
{
	connection conn;
	conn.daemon->set_default(answer_with("OK"));
	for (const wire_case &c : wire_cases()) {
		SCOPED_TRACE(c.name);
		const size_t before = conn.daemon->received().size();
		EXPECT_GE(c.call(conn.ctrl), 0);
		ASSERT_EQ(conn.daemon->received().size(), before + 1);
		EXPECT_EQ(conn.last_sent(), c.sent);
	}
}

TEST(CommandWire, EveryCommandFailsWhenTheDaemonSocketIsGone)
{
	connection conn;
	conn.lose_daemon();
	for (const wire_case &c : wire_cases()) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.call(conn.ctrl), -1);
	}
}

} // namespace
