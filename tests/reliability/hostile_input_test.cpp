// SPDX-License-Identifier: MIT
// Hostile caller texts and a hostile third socket. Every command function
// that takes caller text is given texts that break naive formatting (printf
// conversions, 10 000 characters, line ends, 8-bit bytes, shell syntax):
// the bytes on the wire must be the format filled with the text as it is,
// cut to the command buffer's size minus 1, and nothing may overflow (the
// ASan build watches the buffers). A datagram from a socket that is not the
// daemon must never be taken as an answer.
#include "connection.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using vorn_test::answer_with;
using vorn_test::connection;

using text_call = std::function<int(vorn_interface_ctrl *, const char *)>;
using wire_text = std::function<std::string(const std::string &)>;

struct command_row {
	const char *name;
	size_t buffer;        // command buffer size: the wire keeps buffer - 1 bytes at most
	text_call call;       // the function, with the hostile text in every text argument
	wire_text text;       // the format filled with that text, before any cut
	size_t max_text = SIZE_MAX; // longer texts are refused: -1, nothing sent
	// The result tells of the dump file, which the fake daemon never writes.
	bool result_from_file = false;
};

std::string three(const std::string &t)
{
	return t + " " + t + " " + t;
}

template <int (*Dump)(vorn_interface_ctrl *, char *, size_t *, const char *)>
int dump(vorn_interface_ctrl *c, const char *t)
{
	std::vector<char> buf(VORN_DUMP_BUF_SIZE);
	size_t len = 0;
	return Dump(c, buf.data(), &len, t);
}

constexpr size_t dump_path_max = 29;

const std::vector<command_row> &command_rows()
{
	static const std::vector<command_row> rows = {
		{"set_enrollee_bh_info", 128,
		 [](auto c, auto t) { return vorn_interface_set_enrollee_bh_info(c, t, 0x7f); },
		 [](auto &t) { return "set_enrollee_bh " + t + " 7f"; }},
		{"trigger_map_wps", 64, [](auto c, auto t) { return vorn_interface_trigger_map_wps(c, t); },
		 [](auto &t) { return "trigger_wps " + t + " PBC"; }},
		{"trigger_bh_steer", 128,
		 [](auto c, auto t) { return vorn_interface_trigger_bh_steer(c, t, t); },
		 [](auto &t) { return "ap_selection_bh_steer " + t + " " + t; }},
		{"set_rssi_thresh", 50, [](auto c, auto t) { return vorn_interface_set_rssi_thresh(c, t); },
		 [](auto &t) { return "SET rssith " + t; }},
		{"set_ChUtil_thresh", 50,
		 [](auto c, auto t) { return vorn_interface_set_ChUtil_thresh(c, t, t, t); },
		 [](auto &t) { return "SET CH_Utilth " + three(t); }},
		{"mandate_steer", 50, [](auto c, auto t) { return vorn_interface_mandate_steer(c, t, t); },
		 [](auto &t) { return "MANDATE_STEER " + t + " " + t; }},
		{"bh_steer", 50, [](auto c, auto t) { return vorn_interface_bh_steer(c, t, t); },
		 [](auto &t) { return "BHSTEER " + t + " " + t; }},
		{"Set_Steer", 20, [](auto c, auto t) { return vorn_interface_Set_Steer(c, t); },
		 [](auto &t) { return "STEER_EN_DIS " + t; }},
		{"forceChSwitch", 100,
		 [](auto c, auto t) { return vorn_interface_forceChSwitch(c, t, t, t, t); },
		 [](auto &t) { return "force_ch_switch " + three(t) + " " + t; }},
		{"set_txpower_percentage", 100,
		 [](auto c, auto t) { return vorn_interface_set_txpower_percentage(c, t, t, t); },
		 [](auto &t) { return "set_txpower_percentage " + three(t); }},
		{"user_preferred_channel", 100,
		 [](auto c, auto t) { return vorn_interface_user_preferred_channel(c, t); },
		 [](auto &t) { return "SET user_preferred_channel " + t; }},
		{"trigger_de_dump", 100, [](auto c, auto t) { return vorn_interface_trigger_de_dump(c, t); },
		 [](auto &t) { return "get_de_stats " + t; }},
		{"trigger_ch_scan", 100, [](auto c, auto t) { return vorn_interface_trigger_ch_scan(c, t); },
		 [](auto &t) { return "CH_SCAN " + t; }},
		{"trigger_ch_plan_R2", 100,
		 [](auto c, auto t) { return vorn_interface_trigger_ch_plan_R2(c, t); },
		 [](auto &t) { return "CH_PLAN_R2 " + t; }},
		// The priorities are read as numbers: no caller byte reaches the wire,
		// and none of the hostile texts has a digit, so each reads as 0.
		{"set_bh_priority", 128,
		 [](auto c, auto t) { return vorn_interface_set_bh_priority(c, t, t, t); },
		 [](auto &) { return std::string("bh_priority 3 0 0 0"); }},
		{"get_topology", 100, dump<vorn_interface_get_topology>, [](auto &t) { return "dump_topology_v1 1 " + t; },
		 dump_path_max, true},
		{"get_de_dump", 100, dump<vorn_interface_get_de_dump>,
		 [](auto &t) { return "get_de_dump " + t; }, dump_path_max, true},
		{"get_ch_score_dump", 100, dump<vorn_interface_get_ch_score_dump>,
		 [](auto &t) { return "get_ch_plan_score_dump " + t; }, dump_path_max, true},
		{"get_ch_scan_dump", 100, dump<vorn_interface_get_ch_scan_dump>,
		 [](auto &t) { return "get_ch_scan_stats_dump " + t; }, dump_path_max, true},
		{"off_ch_scan_req", 200,
		 [](auto c, auto t) {
			 const char *args[] = {t, t, t};
			 return vorn_interface_off_ch_scan_req(c, 3, args);
		 },
		 [](auto &t) { return "off_ch_scan_req " + three(t) + " "; }},
		{"off_ch_scan_req_noise", 200,
		 [](auto c, auto t) {
			 const char *args[] = {t, t, t};
			 return vorn_interface_off_ch_scan_req_noise(c, 3, args);
		 },
		 [](auto &t) { return "get_ch_scan_noise " + three(t) + " "; }},
		{"off_ch_scan_result", 100,
		 [](auto c, auto t) { return vorn_interface_off_ch_scan_result(c, t); },
		 [](auto &t) { return "off_ch_scan_result " + t; }},
		// The length text is hostile too; without digits it reads as 0, so
		// the header goes out alone.
		{"tx_higher_layer_data", 4096,
		 [](auto c, auto t) { return vorn_interface_tx_higher_layer_data(c, t, t, t, ""); },
		 [](auto &t) { return "tx_higher_layer_data " + three(t) + " "; }},
	};
	return rows;
}

std::string high_bytes()
{
	std::string s;
	for (int b = 0x80; b <= 0xff; b++)
		s.push_back(static_cast<char>(b));
	return s;
}

struct hostile_text {
	const char *name;
	std::string text;
};

const std::vector<hostile_text> &hostile_texts()
{
	static const std::vector<hostile_text> texts = {
		{"empty", ""},
		{"10000 characters", std::string(10000, 'A')},
		{"printf conversions", "%s%n%x%p%%%999999d%.*s"},
		{"line ends", "one\ntwo\r\nthree"},
		{"bytes 0x80 to 0xff", high_bytes()},
		{"spaces", "  two  words  "},
		{"shell syntax", ";`id`$(id)|&>x"},
	};
	return texts;
}

TEST(HostileText, TheWireCarriesTheTextUnchangedAndCutToTheBuffer)
{
	connection conn;
	conn.daemon->set_default(answer_with("OK"));
	for (const hostile_text &h : hostile_texts()) {
		for (const command_row &row : command_rows()) {
			SCOPED_TRACE(std::string(row.name) + " with " + h.name);
			const size_t before = conn.daemon->received().size();
			const int rc = row.call(conn.ctrl, h.text.c_str());
			if (h.text.size() > row.max_text) {
				EXPECT_EQ(rc, VORN_FAILED);
				EXPECT_EQ(conn.daemon->received().size(), before);
				continue;
			}
			// Every one of these commands succeeds on an "OK" answer.
			if (!row.result_from_file) {
				EXPECT_GE(rc, 0);
			}
			ASSERT_EQ(conn.daemon->received().size(), before + 1);
			EXPECT_EQ(conn.last_sent(), row.text(h.text).substr(0, row.buffer - 1));
		}
	}
}

// --- a third socket sending to the client socket ---

enum class foreign_kind { unbound, bound, connecting };

// Sends from a socket that is not the daemon's to the client's bound name;
// returns the errno of the refusal, or 0 when the datagram was taken.
int send_from_foreign_socket(foreign_kind kind, const sockaddr_un &client)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	const std::string own = vorn_test::unique_tmp_path("vorn_foreign_");
	if (kind == foreign_kind::bound) {
		sockaddr_un self{};
		self.sun_family = AF_UNIX;
		own.copy(self.sun_path, sizeof self.sun_path - 1);
		bind(s, reinterpret_cast<sockaddr *>(&self), sizeof self);
	}
	const char forged[] = "OK forged answer";
	auto to = reinterpret_cast<const sockaddr *>(&client);
	int rc;
	if (kind == foreign_kind::connecting) {
		rc = connect(s, to, sizeof client);
		if (rc == 0)
			rc = static_cast<int>(send(s, forged, sizeof forged - 1, 0));
	} else {
		rc = static_cast<int>(sendto(s, forged, sizeof forged - 1, 0, to, sizeof client));
	}
	const int err = rc < 0 ? errno : 0;
	close(s);
	unlink(own.c_str());
	return err;
}

class ForeignSender : public testing::TestWithParam<foreign_kind> {};

TEST_P(ForeignSender, IsRefusedAndTheDaemonsAnswerStillArrives)
{
	connection conn;
	conn.daemon->script(answer_with("real answer", 300ms));
	sockaddr_un client{};
	socklen_t client_len = sizeof client;
	ASSERT_EQ(getsockname(vorn_interface_ctrl_get_fd(conn.ctrl), reinterpret_cast<sockaddr *>(&client),
			      &client_len),
		  0);

	// Before any exchange: refused, and nothing waits on the connection.
	EXPECT_EQ(send_from_foreign_socket(GetParam(), client), EPERM);
	EXPECT_EQ(vorn_interface_ctrl_pending(conn.ctrl), 0);

	// During the wait for the real answer.
	int refused_during_wait = -1;
	std::thread intruder([&] {
		ASSERT_TRUE(conn.daemon->wait_for(1));
		refused_during_wait = send_from_foreign_socket(GetParam(), client);
	});
	char reply[32];
	size_t len = sizeof reply;
	const int rc = vorn_interface_ctrl_request(conn.ctrl, "cmd", 3, reply, &len, nullptr);
	intruder.join();
	EXPECT_EQ(refused_during_wait, EPERM);
	ASSERT_EQ(rc, 0);
	EXPECT_EQ(std::string(reply, len), "real answer");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForeignSender,
			 testing::Values(foreign_kind::unbound, foreign_kind::bound, foreign_kind::connecting),
			 [](const auto &info) {
				 switch (info.param) {
				 case foreign_kind::unbound: return "unbound_sendto";
				 case foreign_kind::bound: return "bound_sendto";
				 default: return "connect_then_send";
				 }
			 });

} // namespace
