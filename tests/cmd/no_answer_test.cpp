// What each kind of command returns when the daemon never answers: these
// cases wait out the 10-second reply wait in real time.
#include "connection.h"
#include "dump_harness.h"

#include <chrono>
#include <cstdint>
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

class NoAnswer : public ::testing::Test {
protected:
	connection conn;
	void SetUp() override { conn.daemon->set_default(no_answer()); }
};

TEST_F(NoAnswer, AcknowledgedCommandFails)
{
	EXPECT_EQ(timed([&] { return vorn_interface_trigger_map_wps(conn.ctrl, "wlan0"); }), -1);
}

TEST_F(NoAnswer, StatusCommandReportsNoAnswer)
{
	EXPECT_EQ(timed([&] { return vorn_interface_set_rssi_thresh(conn.ctrl, "-70"); }), -2);
}

TEST_F(NoAnswer, ReportTriggerFails)
{
	EXPECT_EQ(timed([&] { return vorn_interface_trigger_ch_scan(conn.ctrl, "5g"); }), -1);
}

TEST_F(NoAnswer, DecodingQueryReportsNoAnswerAndLeavesItsOutput)
{
	int status1 = 98, status2 = 97;
	EXPECT_EQ(timed([&] { return vorn_interface_get_conn_status(conn.ctrl, &status1, &status2); }),
		  -2);
	EXPECT_EQ(status1, 98);
	EXPECT_EQ(status2, 97);
}

TEST_F(NoAnswer, ClientDbFailsAndKeepsTheLength)
{
	uint8_t buf[64];
	size_t len = sizeof buf;
	EXPECT_EQ(timed([&] { return vorn_interface_get_client_db(conn.ctrl, buf, &len); }), -1);
	EXPECT_EQ(len, sizeof buf);
}

TEST_F(NoAnswer, InterfaceQueryReportsNoAnswerAndLeavesTheBuffer)
{
	std::vector<uint8_t> buf(900, 0xee);
	EXPECT_EQ(timed([&] { return vorn_interface_get_bh_ap(conn.ctrl, buf.data()); }), -2);
	EXPECT_EQ(buf, std::vector<uint8_t>(900, 0xee));
}

TEST_F(NoAnswer, DumpReportsNoAnswerWithoutReadingTheFile)
{
	vorn_test::scratch_path path;
	vorn_test::write_file(path.path, "a report that must not be read");
	const std::string address = conn.daemon->address();
	const vorn_test::dump_outcome out = timed(
		[&] { return vorn_test::run_dump(vorn_interface_get_topology, address, path.c_str()); });
	EXPECT_EQ(out.rc, -2);
	EXPECT_EQ(out.printed, "");
	EXPECT_TRUE(out.buf_untouched());
	EXPECT_EQ(out.len, vorn_test::untouched_len);
}

} // namespace
