// What each kind of command, and each value query, returns when the daemon
// never answers, and that it leaves the caller's memory alone: every case
// waits out the 10-second reply wait in real time, in a test of its own so
// that the cases can run side by side.
#include "connection.h"
#include "dump_harness.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using vorn_test::connection;
using vorn_test::no_answer;

constexpr auto reply_wait = std::chrono::seconds(10);
// Generous: a loaded 2-core machine under sanitizers.
constexpr auto reply_wait_limit = std::chrono::seconds(30);

template <typename Call>
auto timed(Call call)
{
	const auto start = std::chrono::steady_clock::now();
	const auto rc = call();
	const auto elapsed = std::chrono::steady_clock::now() - start;
	EXPECT_GE(elapsed, reply_wait);
	EXPECT_LT(elapsed, reply_wait_limit);
	return rc;
}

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
	std::vector<uint8_t> interfaces = std::vector<uint8_t>(900, untouched_buf_byte);
	size_t client_db_len = client_db_capacity;
	// What the dump retrieval's caller saw, from the child that made the call.
	bool dump_buf_untouched = true;
	size_t dump_len = vorn_test::untouched_len;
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
	vorn_test::scratch_path path;
	vorn_test::write_file(path.path, "a report that must not be read");
	const vorn_test::dump_outcome dump =
		vorn_test::run_dump(vorn_interface_get_topology, conn.daemon->address(), path.c_str());
	out.dump_buf_untouched = dump.buf_untouched();
	out.dump_len = dump.len;
	out.printed = dump.printed;
	return dump.rc;
}

const no_answer_case cases[] = {
	{"AcknowledgedCommandFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_map_wps(conn.ctrl, "wlan0"); },
	 -1},
	{"StatusCommandReportsNoAnswer",
	 [](connection &conn, outputs &) { return vorn_interface_set_rssi_thresh(conn.ctrl, "-70"); },
	 -2},
	{"ReportTriggerFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_ch_scan(conn.ctrl, "5g"); },
	 -1},
	{"ChannelPlanTriggerFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_ch_plan_R2(conn.ctrl, "5g"); },
	 -1},
	{"DeStatsTriggerFails",
	 [](connection &conn, outputs &) { return vorn_interface_trigger_de_dump(conn.ctrl, "all"); },
	 -1},
	{"RoleQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) { return vorn_interface_get_role(conn.ctrl, &out.role); },
	 -2},
	{"DecodingQueryReportsNoAnswerAndLeavesItsOutput",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_get_conn_status(conn.ctrl, &out.status1, &out.status2);
	 },
	 -2},
	{"BackhaulStatusQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_bh_ConnectionStatus(conn.ctrl, &out.conn_status);
	 },
	 -2},
	{"BackhaulTypeQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_bh_ConnectionType(conn.ctrl, &out.conn_type);
	 },
	 -2},
	{"InterfaceQueryReportsNoAnswerAndLeavesTheBuffer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_get_bh_ap(conn.ctrl, out.interfaces.data());
	 },
	 -2},
	{"FronthaulInterfaceQueryReportsNoAnswer",
	 [](connection &conn, outputs &out) {
		 return vorn_interface_get_fh_ap(conn.ctrl, out.interfaces.data());
	 },
	 -2},
	{"ClientDbFailsAndKeepsTheLength",
	 [](connection &conn, outputs &out) {
		 uint8_t buf[outputs::client_db_capacity];
		 return vorn_interface_get_client_db(conn.ctrl, buf, &out.client_db_len);
	 },
	 -1},
	// The exchange's -2 is passed on; the file, although it exists, is not read.
	{"DumpReportsNoAnswerWithoutReadingTheFile", topology_dump, -2},
};

class NoAnswer : public ::testing::TestWithParam<no_answer_case> {
protected:
	connection conn;
	void SetUp() override { conn.daemon->set_default(no_answer()); }
};

TEST_P(NoAnswer, ResultAndUntouchedOutputs)
{
	const no_answer_case &c = GetParam();
	outputs out;
	EXPECT_EQ(timed([&] { return c.call(conn, out); }), c.result);
	EXPECT_EQ(out.changed(), "");
	EXPECT_EQ(conn.daemon->received().size(), 1u) << "one command, sent once";
}

INSTANTIATE_TEST_SUITE_P(EachKind, NoAnswer, ::testing::ValuesIn(cases),
			 [](const ::testing::TestParamInfo<no_answer_case> &info) {
				 return std::string(info.param.name);
			 });

} // namespace
