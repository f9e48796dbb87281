// SPDX-License-Identifier: MIT
// What each kind of command, and each value query, returns when the daemon
// never answers, and that it leaves the caller's memory alone. The cases
// run twice: in real time, waiting out the 10-second reply wait
// (no_answer_slow_test.cpp), and on a clock the test controls
// (no_answer_virtual_time_test.cpp).
#pragma once

#include "connection.h"
#include "dump_harness.h"
#include "senders.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorn_test {
namespace {

// Everything a call may write for its caller, each set beforehand to a value
// that no answer gives it.
struct outputs {
	static constexpr int untouched_int = 98;
	static constexpr uint8_t untouched_octet = 0xa5;
	static constexpr uint8_t untouched_buf_byte = 0xee;
	static constexpr size_t client_db_capacity = 64;

	int role = untouched_int;
	int status1 = untouched_int;
	int status2 = untouched_int;
	uint8_t conn_status = untouched_octet;
	uint8_t conn_type = untouched_octet;
	std::vector<uint8_t> interfaces = std::vector<uint8_t>(VORN_AP_ANSWER_SIZE, untouched_buf_byte);
	size_t client_db_len = client_db_capacity;
	// What the dump retrieval's caller saw, from the child that made the call.
	bool dump_buf_untouched = true;
	size_t dump_len = untouched_len;
	std::string printed;

	// The names of the outputs that no longer hold their earlier values.
	std::string changed() const
	{
		const outputs before;
		std::string names;
		auto note = [&](bool same, const char *name) {
			if (!same)
				names += std::string(names.empty() ? "" : ", ") + name;
		};
		note(role == before.role, "role");
		note(status1 == before.status1, "status1");
		note(status2 == before.status2, "status2");
		note(conn_status == before.conn_status, "conn_status");
		note(conn_type == before.conn_type, "conn_type");
		note(interfaces == before.interfaces, "interface buffer");
		note(client_db_len == before.client_db_len, "client database length");
		note(dump_buf_untouched, "dump buffer");
		note(dump_len == before.dump_len, "dump length");
		note(printed == before.printed, "standard output");
		return names;
	}
};

struct no_answer_case {
	const char *name;
	std::function<int(connection &, outputs &)> call;
	int result;
};

// Printed by the test runner in place of the raw bytes of a case.
void PrintTo(const no_answer_case &c, std::ostream *os)
{
	*os << c.name;
}

int topology_dump(connection &conn, outputs &out)
{
	scratch_path path;
	write_file(path.path, "a report that must not be read");
	const dump_outcome dump =
		run_dump(vorn_interface_get_topology, conn.daemon->address(), path.c_str());
	out.dump_buf_untouched = dump.buf_untouched();
	out.dump_len = dump.len;
	out.printed = dump.printed;
	return dump.rc;
}

const no_answer_case kind_cases[] = {
	{"AcknowledgedCommandFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_map_wps(conn.ctrl, "wlan0"); },
	 VORN_FAILED},
	{"StatusCommandReportsNoAnswer",
	 [](connection &conn, outputs &) { return vorn_interface_set_rssi_thresh(conn.ctrl, "-70"); },
	 VORN_NO_ANSWER},
	{"ReportTriggerFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_ch_scan(conn.ctrl, "5g"); },
	 VORN_FAILED},
	{"ChannelPlanTriggerFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_ch_plan_R2(conn.ctrl, "5g"); },
	 VORN_FAILED},
	{"DeStatsTriggerFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_de_dump(conn.ctrl, "all"); },
	 VORN_FAILED},
	{"RoleQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) { return vorn_interface_get_role(conn.ctrl, &out.role); },
	 VORN_NO_ANSWER},
	{"DecodingQueryReportsNoAnswerAndLeavesItsOutput",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_get_conn_status(conn.ctrl, &out.status1, &out.status2);
	 },
	 VORN_NO_ANSWER},
	{"BackhaulStatusQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_bh_ConnectionStatus(conn.ctrl, &out.conn_status);
	 },
	 VORN_NO_ANSWER},
	{"BackhaulTypeQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_bh_ConnectionType(conn.ctrl, &out.conn_type);
	 },
	 VORN_NO_ANSWER},
	{"InterfaceQueryReportsNoAnswerAndLeavesTheBuffer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_get_bh_ap(conn.ctrl, out.interfaces.data());
	 },
	 VORN_NO_ANSWER},
	{"FronthaulInterfaceQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_get_fh_ap(conn.ctrl, out.interfaces.data());
	 },
	 VORN_NO_ANSWER},
	{"ClientDbFailsAndKeepsTheLength",
	 [](connection &conn, outputs &out) {
		 uint8_t buf[outputs::client_db_capacity];
		 return vorn_interface_get_client_db(conn.ctrl, buf, &out.client_db_len);
	 },
	 VORN_FAILED},
	// The exchange's -2 is passed on; the file, although it exists, is not read.
	{"DumpReportsNoAnswerWithoutReadingTheFile", topology_dump, VORN_NO_ANSWER},
	// One poll that gets no answer ends the result poll.
	{"ResultPollReportsNoAnswer",
	 [](connection &conn, outputs &out) {
		 ::testing::internal::CaptureStdout();
		 const int rc = vorn_interface_off_ch_scan_result(conn.ctrl, "6");
		 out.printed = ::testing::internal::GetCapturedStdout();
		 return rc;
	 },
	 VORN_NO_ANSWER},
};

// The kinds above, then every sender of senders.h.
std::vector<no_answer_case> all_cases()
{
	std::vector<no_answer_case> all(std::begin(kind_cases), std::end(kind_cases));
	for (const sender &s : senders)
		all.push_back({s.name, [call = s.call](connection &conn, outputs &) { return call(conn.ctrl); },
			       s.unanswered_result});
	return all;
}

class NoAnswer : public ::testing::TestWithParam<no_answer_case> {
protected:
	connection conn;
	void SetUp() override { conn.daemon->set_default(no_answer()); }
};

} // namespace
} // namespace vorn_test
