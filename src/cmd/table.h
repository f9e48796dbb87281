// SPDX-License-Identifier: MIT
// The command table: each daemon command's text, command buffer size, reply
// capacity and kind, written once. The exported functions run these rows
// through the command frame; vornctl formats the same rows and runs the
// exchange itself, so that it can show the daemon's own answer.
#pragma once

#include "vorn_interface.h"

#include <stddef.h>

namespace vorn {

// How a command's result is derived from its exchange and answer.
enum class command_kind : unsigned char {
	acknowledged,  // 0 when the answer begins with "OK"; -1 otherwise and on every failure
	status,        // 0 for any answer; -2 no answer; -1 any other failure
	any_answer,    // 0 for any answer; -1 on every failure, no answer included
	answer_length, // the answer's length, -3 for exactly 3 bytes; -1 on every failure
};

// Largest command buffer of a formatted command, and the largest datagram
// (the event-loop request's command limit is that datagram).
constexpr size_t max_text_size = 200;
constexpr size_t max_datagram_size = VORN_ASYNC_MAX_COMMAND;

// Kept apart from the format so that a row passes as two values: code that
// takes a row's fields by name needs no copy of the row in memory.
struct command_shape {
	command_kind kind;
	unsigned short text_size;      // command buffer size: the text is cut to text_size - 1
	unsigned short reply_capacity; // how much of the answer is received
};

struct command {
	const char *format; // printf format: texts as %s, 8-bit values as %02x
	command_shape shape;
};

// Not constexpr: a row that reaches it does not compile.
command command_row_out_of_range();

constexpr command make_command(const char *format, command_kind kind, size_t text_size,
			       size_t reply_capacity)
{
	// The acknowledged test reads two bytes of a 16-byte reply buffer.
	if (text_size == 0 || text_size > max_text_size || reply_capacity > max_datagram_size ||
	    (kind == command_kind::acknowledged && reply_capacity != 16))
		return command_row_out_of_range();
	return {format, {kind, static_cast<unsigned short>(text_size), static_cast<unsigned short>(reply_capacity)}};
}

namespace commands {

using k = command_kind;

// Fixed-format commands.
inline constexpr command enrollee_bh = make_command("set_enrollee_bh %s %02x", k::acknowledged, 128, 16);
inline constexpr command bss_role =
	make_command("set_bss_role %02x:%02x:%02x:%02x:%02x:%02x %02x", k::acknowledged, 128, 16);
inline constexpr command map_wps = make_command("trigger_wps %s PBC", k::acknowledged, 64, 16);
inline constexpr command ap_bh_steer = make_command("ap_selection_bh_steer %s %s", k::acknowledged, 128, 16);
inline constexpr command select_best_ap = make_command("SELECT BEST AP", k::status, 32, 29);
inline constexpr command rssi_thresh = make_command("SET rssith %s", k::status, 50, 29);
inline constexpr command chutil_thresh = make_command("SET CH_Utilth %s %s %s", k::status, 50, 29);
inline constexpr command mandate_steer = make_command("MANDATE_STEER %s %s", k::status, 50, 29);
inline constexpr command bh_steer = make_command("BHSTEER %s %s", k::status, 50, 29);
inline constexpr command set_steer = make_command("STEER_EN_DIS %s", k::status, 20, 29);
inline constexpr command config_renew = make_command("CONFIG_RENEW", k::status, 32, 29);
inline constexpr command renew = make_command("renew", k::status, 32, 29);
inline constexpr command dhcp_ctl = make_command("dhcp_ctl", k::status, 32, 29);
inline constexpr command read_bh_config = make_command("read_bh_config", k::status, 32, 29);
inline constexpr command force_ch_switch = make_command("force_ch_switch %s %s %s %s", k::status, 100, 49);
inline constexpr command txpower = make_command("set_txpower_percentage %s %s %s", k::status, 100, 49);
inline constexpr command preferred_channel = make_command("SET user_preferred_channel %s", k::status, 100, 49);
inline constexpr command de_stats = make_command("get_de_stats %s", k::any_answer, 100, 4096);
inline constexpr command ch_scan = make_command("CH_SCAN %s", k::answer_length, 100, 4096);
inline constexpr command ch_plan = make_command("CH_PLAN_R2 %s", k::answer_length, 100, 4096);

// Backhaul priority: the count of priorities, then each of them. The daemon's
// answer carries nothing the caller needs, and a late or missing one is as
// much a failure as any other.
inline constexpr command bh_priority_2 = make_command("bh_priority %d %d %d", k::any_answer, 128, 16);
inline constexpr command bh_priority_3 = make_command("bh_priority %d %d %d %d", k::any_answer, 128, 16);

// Value queries: fixed texts, each with a reply capacity of its own.
inline constexpr command role = make_command("GET role", k::status, 32, 9);
inline constexpr command conn_status = make_command("CONN_STATUS", k::status, 32, 14);
inline constexpr command bh_conn_status = make_command("BH_CONN_STATUS", k::status, 32, 29);
inline constexpr command bh_conn_type = make_command("BH_CONN_TYPE", k::status, 32, 29);
inline constexpr command bh_ap = make_command("GET_BH_if_AP", k::status, 32, VORN_AP_ANSWER_SIZE);
inline constexpr command fh_ap = make_command("GET_FH_if_AP", k::status, 32, VORN_AP_ANSWER_SIZE);
// Answered into the caller's buffer, whose size is the capacity.
inline constexpr command client_db = make_command("get_client_DB 1 200", k::any_answer, 32, 0);
constexpr size_t client_record_size = VORN_CLIENT_RECORD_SIZE;
constexpr size_t client_db_max_records = 200;

// Dump retrievals: the command word, a blank and the path of the dump file,
// which the daemon writes before it answers.
inline constexpr command topology_dump = make_command("dump_topology_v1 1 %s", k::status, 100, 4096);
inline constexpr command de_dump = make_command("get_de_dump %s", k::status, 100, 4096);
inline constexpr command ch_score_dump = make_command("get_ch_plan_score_dump %s", k::status, 100, 4096);
inline constexpr command ch_scan_dump = make_command("get_ch_scan_stats_dump %s", k::status, 100, 4096);
constexpr size_t max_dump_path_len = VORN_DUMP_PATH_MAX;
// The caller's buffer holds the report text and its NUL.
constexpr size_t max_report_size = VORN_DUMP_BUF_SIZE - 1;

// Off-channel scans: the word, then every argument followed by one blank.
inline constexpr command scan_request = make_command("off_ch_scan_req", k::status, 200, 49);
inline constexpr command scan_noise_request = make_command("get_ch_scan_noise", k::status, 200, 49);
inline constexpr command scan_result = make_command("off_ch_scan_result %s", k::status, 100, 49);
constexpr int max_scan_polls = VORN_SCAN_MAX_POLLS;
constexpr unsigned scan_poll_pause_sec = VORN_SCAN_POLL_PAUSE_SEC;

// Higher-layer data: this header, then the raw payload, in one datagram
// whose whole size bounds the header.
inline constexpr command higher_layer = {"tx_higher_layer_data %s %s %s ", {k::status, max_datagram_size, 49}};

} // namespace commands

} // namespace vorn
