// SPDX-License-Identifier: MIT
#include "paired_cases.h"

#include <unistd.h>

namespace vorn_test {

namespace {

// The table's lambdas capture nothing, so the arguments they share have to live at namespace
// scope.
const uint8_t mac[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
// The scan rows pass their own count beside this array, 3 for the plain scan and 2 for the noise
// scan, so a count may not exceed the three entries here.
const char *const scan_args[] = {"36", "40", "44"};
// One character over the limit, so the DUMP row that uses it works out sends as false. That
// happens while the table is built, so this string must be constructed before the first call of
// paired_cases().
const std::string long_path(VORN_DUMP_PATH_MAX + 1, 'p');

// The other fields keep their zeros, as they do in outputs_of for a row without a decoder, so
// comparing the two sides comes down to the result.
outputs result_only(int rc)
{
	outputs o;
	o.result = rc;
	return o;
}

// A row whose only output is its result; REFUSED: an input refused before
// anything is sent.
#define RESULT_ROW(name, blocking_call, async_call, sends)                                                   \
	paired_case                                                                                          \
	{                                                                                                    \
		name, [](vorn_interface_ctrl *c) { return result_only(blocking_call); },                     \
			[](vorn_async *a, vorn_async_cb cb, void *ud) { return async_call; }, nullptr, sends \
	}
// Both calls are pasted into lambda bodies: they must use the names c, a, cb and ud, and their
// arguments are evaluated anew on each run. A temporary such as std::string(60, 'w') dies when the
// call returns, so the async function cannot keep its pointer for a later send.
#define PLAIN(name, blocking_call, async_call) RESULT_ROW(name, blocking_call, async_call, true)
// With sends false, the test of all answers scripts no reaction on either daemon, since no
// datagram would come to use it up.
#define REFUSED(name, blocking_call, async_call) RESULT_ROW(name, blocking_call, async_call, false)

using dump_fn = int (*)(vorn_interface_ctrl *, char *, size_t *, const char *);

// Adapts a dump function to the table's shape by turning its buffer and length into a string. The
// async side gets the same text from report_of.
outputs blocking_dump(dump_fn fn, vorn_interface_ctrl *c, const char *path)
{
	std::string buf(VORN_DUMP_BUF_SIZE, '\0');
	// Starts at 0 because it does not carry the buffer's capacity, unlike the length given to
	// get_client_db.
	size_t len = 0;
	outputs o;
	o.result = fn(c, buf.data(), &len, path);
	// After a failure data stays empty, which is also what outputs_of leaves for a negative
	// result.
	if (o.result == 0)
		o.data = buf.substr(0, len);
	return o;
}

// Needs no check of the result, because outputs_of calls a decoder only for results of 0 or more.
void report_of(const async_outcome &r, outputs &o)
{
	o.data = r.report;
}

// The stem fn is pasted into both function names, so one argument picks the pair. The path is
// evaluated again inside each lambda and must be reachable without a capture. For sends, null is
// tested first because a std::string cannot be built from it.
#define DUMP(name, fn, path)                                                                                \
	paired_case                                                                                        \
	{                                                                                                  \
		name, [](vorn_interface_ctrl *c) { return blocking_dump(vorn_interface_##fn, c, path); }, \
			[](vorn_async *a, vorn_async_cb cb, void *ud) {                                    \
				return vorn_interface_##fn##_async(a, path, cb, ud);                       \
			},                                                                                 \
			report_of, path == nullptr || std::string(path).size() <= VORN_DUMP_PATH_MAX       \
	}

using byte_fn = int (*)(vorn_interface_ctrl *, uint8_t *);

// The member pointer lets one helper fill either backhaul field. The byte is unsigned, so 0xff is
// kept as 255 and not as -1.
outputs blocking_byte(byte_fn fn, vorn_interface_ctrl *c, unsigned outputs::*field)
{
	uint8_t v = 0;
	outputs o;
	o.result = fn(c, &v);
	// Copied after a failure too. The async side then holds 0, so the rows match only if the
	// failed call left the byte at 0.
	o.*field = v;
	return o;
}

// A backhaul query: its one output is a byte of the answer, kept in field.
#define BH_BYTE(name, fn, field)                                                                                          \
	paired_case                                                                                                       \
	{                                                                                                                 \
		name, [](vorn_interface_ctrl *c) { return blocking_byte(vorn_interface_##fn, c, &outputs::field); },      \
			[](vorn_async *a, vorn_async_cb cb, void *ud) { return vorn_interface_##fn##_async(a, cb, ud); }, \
			[](const async_outcome &r, outputs &o) { o.field = r.field; }                                     \
	}

} // namespace

// Both the scripted tests and the simulator test walk this table. Names must stay distinct once
// other characters become underscores, as "set_bh_priority two" becomes set_bh_priority_two. The
// simulator test finds "off_ch_scan_result" by its name to request a new scan first, so renaming
// that row would lose this step.
const std::vector<paired_case> &paired_cases()
{
	// Built on the first call and kept to the end of the program, so the returned reference stays
	// valid.
	static const std::vector<paired_case> cases = {
		PLAIN("set_enrollee_bh_info", vorn_interface_set_enrollee_bh_info(c, "wan0", 10),
		      vorn_interface_set_enrollee_bh_info_async(a, "wan0", 10, cb, ud)),
		PLAIN("set_bss_role", vorn_interface_set_bss_role(c, mac, 1),
		      vorn_interface_set_bss_role_async(a, mac, 1, cb, ud)),
		PLAIN("trigger_map_wps", vorn_interface_trigger_map_wps(c, std::string(60, 'w').c_str()),
		      vorn_interface_trigger_map_wps_async(a, std::string(60, 'w').c_str(), cb, ud)),
		PLAIN("trigger_bh_steer", vorn_interface_trigger_bh_steer(c, "agent1", "02:76:6e:10:03:01"),
		      vorn_interface_trigger_bh_steer_async(a, "agent1", "02:76:6e:10:03:01", cb, ud)),
		PLAIN("select_best_ap", vorn_interface_select_best_ap(c), vorn_interface_select_best_ap_async(a, cb, ud)),
		PLAIN("set_rssi_thresh", vorn_interface_set_rssi_thresh(c, "-70"),
		      vorn_interface_set_rssi_thresh_async(a, "-70", cb, ud)),
		PLAIN("set_ChUtil_thresh", vorn_interface_set_ChUtil_thresh(c, "1", "2", "3"),
		      vorn_interface_set_ChUtil_thresh_async(a, "1", "2", "3", cb, ud)),
		PLAIN("mandate_steer", vorn_interface_mandate_steer(c, "sta", "bssid"),
		      vorn_interface_mandate_steer_async(a, "sta", "bssid", cb, ud)),
		PLAIN("bh_steer", vorn_interface_bh_steer(c, "a", "b"), vorn_interface_bh_steer_async(a, "a", "b", cb, ud)),
		PLAIN("Set_Steer", vorn_interface_Set_Steer(c, "1234567890"),
		      vorn_interface_Set_Steer_async(a, "1234567890", cb, ud)),
		PLAIN("config_renew", vorn_interface_config_renew(c), vorn_interface_config_renew_async(a, cb, ud)),
		PLAIN("set_renew", vorn_interface_set_renew(c), vorn_interface_set_renew_async(a, cb, ud)),
		PLAIN("set_dhcp_ctl", vorn_interface_set_dhcp_ctl(c), vorn_interface_set_dhcp_ctl_async(a, cb, ud)),
		PLAIN("read_bh_config", vorn_interface_read_bh_config(c), vorn_interface_read_bh_config_async(a, cb, ud)),
		PLAIN("forceChSwitch", vorn_interface_forceChSwitch(c, "self", "5g", "40", "128"),
		      vorn_interface_forceChSwitch_async(a, "self", "5g", "40", "128", cb, ud)),
		PLAIN("set_txpower_percentage", vorn_interface_set_txpower_percentage(c, "self", "5g", "50"),
		      vorn_interface_set_txpower_percentage_async(a, "self", "5g", "50", cb, ud)),
		PLAIN("user_preferred_channel", vorn_interface_user_preferred_channel(c, "36"),
		      vorn_interface_user_preferred_channel_async(a, "36", cb, ud)),
		PLAIN("trigger_de_dump", vorn_interface_trigger_de_dump(c, "all"),
		      vorn_interface_trigger_de_dump_async(a, "all", cb, ud)),
		PLAIN("trigger_ch_scan", vorn_interface_trigger_ch_scan(c, "5g"),
		      vorn_interface_trigger_ch_scan_async(a, "5g", cb, ud)),
		PLAIN("trigger_ch_plan_R2", vorn_interface_trigger_ch_plan_R2(c, "5g"),
		      vorn_interface_trigger_ch_plan_R2_async(a, "5g", cb, ud)),
		PLAIN("set_bh_priority two", vorn_interface_set_bh_priority(c, "1", "2", nullptr),
		      vorn_interface_set_bh_priority_async(a, "1", "2", nullptr, cb, ud)),
		PLAIN("set_bh_priority three", vorn_interface_set_bh_priority(c, "0", "3", "1"),
		      vorn_interface_set_bh_priority_async(a, "0", "3", "1", cb, ud)),
		REFUSED("set_bh_priority out of range", vorn_interface_set_bh_priority(c, "1", "4", nullptr),
		        vorn_interface_set_bh_priority_async(a, "1", "4", nullptr, cb, ud)),
		PLAIN("off_ch_scan_req", vorn_interface_off_ch_scan_req(c, 3, scan_args),
		      vorn_interface_off_ch_scan_req_async(a, 3, scan_args, cb, ud)),
		PLAIN("off_ch_scan_req_noise", vorn_interface_off_ch_scan_req_noise(c, 2, scan_args),
		      vorn_interface_off_ch_scan_req_noise_async(a, 2, scan_args, cb, ud)),
		PLAIN("off_ch_scan_result", vorn_interface_off_ch_scan_result(c, "36"),
		      vorn_interface_off_ch_scan_result_async(a, "36", cb, ud)),
		PLAIN("tx_higher_layer_data", vorn_interface_tx_higher_layer_data(c, "x", "y", "3", "a\0c"),
		      vorn_interface_tx_higher_layer_data_async(a, "x", "y", "3", "a\0c", cb, ud)),
		REFUSED("tx_higher_layer_data too long", vorn_interface_tx_higher_layer_data(c, "x", "y", "4096", ""),
		        vorn_interface_tx_higher_layer_data_async(a, "x", "y", "4096", "", cb, ud)),
		{"get_role",
		 [](vorn_interface_ctrl *c) {
			 outputs o;
			 // Written straight into the outputs: a failed call that changed the role would differ
			 // from the async side's 0.
			 o.result = vorn_interface_get_role(c, &o.role);
			 return o;
		 },
		 [](vorn_async *a, vorn_async_cb cb, void *ud) { return vorn_interface_get_role_async(a, cb, ud); },
		 [](const async_outcome &r, outputs &o) { o.role = r.role; }},
		{"get_conn_status",
		 [](vorn_interface_ctrl *c) {
			 outputs o;
			 o.result = vorn_interface_get_conn_status(c, &o.status1, &o.status2);
			 return o;
		 },
		 [](vorn_async *a, vorn_async_cb cb, void *ud) { return vorn_interface_get_conn_status_async(a, cb, ud); },
		 [](const async_outcome &r, outputs &o) {
			 o.status1 = r.status1;
			 o.status2 = r.status2;
		 }},
		BH_BYTE("bh_ConnectionStatus", bh_ConnectionStatus, conn_status),
		BH_BYTE("bh_ConnectionType", bh_ConnectionType, conn_type),
		{"get_client_db",
		 [](vorn_interface_ctrl *c) {
			 std::string buf(60, '\0');
			 // Goes in as the capacity and comes back as the length used. The 60 has to equal the
			 // capacity given to the async call below, or the two could return different records.
			 size_t len = buf.size();
			 outputs o;
			 o.result = vorn_interface_get_client_db(c, reinterpret_cast<uint8_t *>(buf.data()), &len);
			 // The result is a record count, so 0 and above are successes.
			 if (o.result >= 0)
				 o.data = buf.substr(0, len);
			 return o;
		 },
		 [](vorn_async *a, vorn_async_cb cb, void *ud) { return vorn_interface_get_client_db_async(a, 60, cb, ud); },
		 [](const async_outcome &r, outputs &o) {
			 if (r.result >= 0)
				 o.data = r.clients;
		 }},
		{"get_bh_ap",
		 [](vorn_interface_ctrl *c) {
			 // This call reports no length, so the buffer is filled with a marker byte that shows
			 // afterwards where the answer ended.
			 std::string buf(VORN_AP_ANSWER_SIZE, '\x77');
			 outputs o;
			 o.result = vorn_interface_get_bh_ap(c, reinterpret_cast<uint8_t *>(buf.data()));
			 // If the call writes just "abc", the last byte that is not the marker is at index 2,
			 // and 2 + 1 keeps three bytes. If nothing was written, npos + 1 wraps to 0 and data
			 // is empty.
			 if (o.result == 0)
				 o.data = buf.substr(0, buf.find_last_not_of('\x77') + 1);
			 return o;
		 },
		 [](vorn_async *a, vorn_async_cb cb, void *ud) { return vorn_interface_get_bh_ap_async(a, cb, ud); },
		 [](const async_outcome &r, outputs &o) {
			 // The marker is also the letter w, so an answer ending in it loses that ending on the
			 // blocking side. The same trim here keeps both equal: "xxw" gives "xx" on each.
			 o.data = r.answer.substr(0, r.answer.find_last_not_of('\x77') + 1);
		 }},
		PLAIN("get_fh_ap", ([c] {
			      // The blocking function needs room for the answer, but the row compares just the
			      // result and drops the bytes.
			      std::vector<uint8_t> buf(VORN_AP_ANSWER_SIZE);
			      return vorn_interface_get_fh_ap(c, buf.data());
		      }()),
		      vorn_interface_get_fh_ap_async(a, cb, ud)),
		DUMP("get_topology", get_topology, dump_file().c_str()),
		DUMP("get_de_dump", get_de_dump, dump_file().c_str()),
		DUMP("get_ch_score_dump", get_ch_score_dump, dump_file().c_str()),
		DUMP("get_ch_scan_dump", get_ch_scan_dump, dump_file().c_str()),
		DUMP("get_de_dump path too long", get_de_dump, long_path.c_str()),
	};
	return cases;
}

// Brings an async outcome into the form the blocking lambdas return, so that the tests can compare
// the two with ==.
outputs outputs_of(const paired_case &c, const async_outcome &o)
{
	outputs out;
	out.result = o.result;
	// A row without a decoder holds an empty function, and calling that would throw. A result of
	// -1 leaves the decoded fields at their defaults, while a record count of 2 still goes through
	// the decoder.
	if (c.decoded != nullptr && o.result >= 0)
		c.decoded(o, out);
	return out;
}

} // namespace vorn_test
