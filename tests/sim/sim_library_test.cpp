// SPDX-License-Identifier: MIT
// The library's command functions against the simulator: what a management
// program sees through the public interface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <unistd.h>

#include "fake_endpoint.h"
#include "simulator.h"
#include "vorn_interface.h"

namespace {

// unique_ptr skips the deleter when it holds null, so a failed open leads to no close call.
struct ctrl_closer {
	void operator()(vorn_interface_ctrl *c) const { vorn_interface_ctrl_close(c); }
};
using ctrl_ptr = std::unique_ptr<vorn_interface_ctrl, ctrl_closer>;

// gtest builds a new fixture for every test, so each has its own simulator and changes such as
// steering cannot leak into the next. The default argument lets gtest construct the fixture
// without options, while a derived fixture can pass its own.
class SimLibrary : public testing::Test {
protected:
	explicit SimLibrary(vorn_sim::options o = {}) : sim(std::move(o))
	{
		sim.start();
		// The simulator has to be started before the library connects. A failed open leaves ctrl
		// null, and ASSERT macros cannot be used in a constructor, so the tests check the pointer
		// first.
		ctrl.reset(vorn_interface_ctrl_open(sim.address().c_str()));
	}
	~SimLibrary() override { unlink(path.c_str()); }

	vorn_sim::simulator sim;
	// Declared after sim and therefore destroyed before it, so the connection is closed while the
	// simulator still exists.
	ctrl_ptr ctrl;
	std::string path = vorn_test::unique_tmp_path("vsl"); // dump paths hold 29 characters
};

TEST_F(SimLibrary, DecodingQueries)
{
	ASSERT_NE(ctrl, nullptr);
	// The starting values differ from all the expected results, so an output the library leaves
	// unwritten fails the checks below.
	int role = -9, s1 = -9, s2 = -9;
	uint8_t bh_status = 0xee, bh_type = 0xee;
	EXPECT_EQ(vorn_interface_get_role(ctrl.get(), &role), 0);
	EXPECT_EQ(vorn_interface_get_conn_status(ctrl.get(), &s1, &s2), 0);
	EXPECT_EQ(vorn_interface_bh_ConnectionStatus(ctrl.get(), &bh_status), 0);
	EXPECT_EQ(vorn_interface_bh_ConnectionType(ctrl.get(), &bh_type), 0);
	EXPECT_EQ(role, 1);
	EXPECT_EQ(s1, 1);
	EXPECT_EQ(s2, 3) << "three agents connected";
	EXPECT_EQ(bh_status, 2) << "the controller has no backhaul";
	EXPECT_EQ(bh_type, 0);
}

TEST_F(SimLibrary, ClientDatabaseCountsRecords)
{
	ASSERT_NE(ctrl, nullptr);
	uint8_t buf[200 * VORN_CLIENT_RECORD_SIZE];
	// len goes in as the buffer's size in bytes and comes back as the bytes filled; the return
	// value counts records.
	size_t len = sizeof buf;
	EXPECT_EQ(vorn_interface_get_client_db(ctrl.get(), buf, &len), 6);
	EXPECT_EQ(len, 6u * VORN_CLIENT_RECORD_SIZE);
	EXPECT_EQ(buf[5], 0x01);
	EXPECT_EQ(buf[VORN_CLIENT_RECORD_SIZE + 5], 0x02) << "records follow each other every 26 bytes";
	// That is 3 * 26 + 5 = 83 bytes. The five spare bytes cannot hold a fourth record, so 3 is
	// returned.
	len = 3 * VORN_CLIENT_RECORD_SIZE + 5; // a caller's buffer smaller than the answer: whole records only
	EXPECT_EQ(vorn_interface_get_client_db(ctrl.get(), buf, &len), 3);
}

TEST_F(SimLibrary, InterfaceAnswersShowTheirEnd)
{
	ASSERT_NE(ctrl, nullptr);
	// The 0xaa filling marks bytes the library has not written.
	std::vector<uint8_t> fh(VORN_AP_ANSWER_SIZE, 0xaa), bh(VORN_AP_ANSWER_SIZE, 0xaa);
	ASSERT_EQ(vorn_interface_get_fh_ap(ctrl.get(), fh.data()), 0);
	ASSERT_EQ(vorn_interface_get_bh_ap(ctrl.get(), bh.data()), 0);
	EXPECT_EQ(fh[0], 3);
	EXPECT_EQ(bh[0], 1);
	// One count byte and three entries of 60 bytes take up offsets 0 to 180, so offset 181 must
	// still hold the filling.
	EXPECT_EQ(fh[1 + 3 * 60], 0xaa) << "nothing is written past the last entry";
	EXPECT_STREQ(reinterpret_cast<char *>(bh.data() + 1), "wl1.1");
}

TEST_F(SimLibrary, DumpsAreReadBackAfterTheAnswer)
{
	ASSERT_NE(ctrl, nullptr);
	using dump_fn = int (*)(vorn_interface_ctrl *, char *, size_t *, const char *);
	const struct {
		dump_fn fn;
		const char *first_line;
	} cases[] = {
		{vorn_interface_get_topology, "topology v1\n"},
		{vorn_interface_get_de_dump, "de dump v1\n"},
		{vorn_interface_get_ch_score_dump, "channel plan scores v1\n"},
		{vorn_interface_get_ch_scan_dump, "channel scan stats v1\n"},
	};
	std::vector<char> buf(VORN_DUMP_BUF_SIZE);
	for (const auto &c : cases) {
		size_t len = 0;
		ASSERT_EQ(c.fn(ctrl.get(), buf.data(), &len, path.c_str()), 0) << c.first_line;
		const std::string text(buf.data(), len);
		EXPECT_EQ(text.rfind(c.first_line, 0), 0u) << text;
		// A final newline shows that the last line of the dump was not cut off.
		EXPECT_EQ(text.back(), '\n');
	}
}

TEST_F(SimLibrary, SteeringShowsInTheTopologyReadThroughTheLibrary)
{
	ASSERT_NE(ctrl, nullptr);
	ASSERT_EQ(vorn_interface_mandate_steer(ctrl.get(), "02:c1:1e:00:00:02", "02:76:6e:13:02:01"), 0);
	ASSERT_EQ(vorn_interface_set_bh_priority(ctrl.get(), "2", "1", nullptr), 0);
	std::vector<char> buf(VORN_DUMP_BUF_SIZE);
	size_t len = 0;
	ASSERT_EQ(vorn_interface_get_topology(ctrl.get(), buf.data(), &len, path.c_str()), 0);
	const std::string text(buf.data(), len);
	EXPECT_NE(text.find("client 02:c1:1e:00:00:02 bssid=02:76:6e:13:02:01 rssi=-59 band=6g"), std::string::npos)
		<< text;
	// The trailing space is part of the check: it closes the list after the two values given
	// before nullptr, so "2,1,3" would not match.
	EXPECT_NE(text.find("bh_priority=2,1 "), std::string::npos);
}

TEST_F(SimLibrary, ScanRequestsAndHigherLayerData)
{
	ASSERT_NE(ctrl, nullptr);
	const char *const args[] = {"5g", "36", "40"};
	EXPECT_EQ(vorn_interface_off_ch_scan_req(ctrl.get(), 3, args), 0);
	// The arguments are joined with a space after each one, the last included.
	EXPECT_EQ(sim.mesh().scan.args, "5g 36 40 ");
	// The count is 1, so only "5g" is passed although the array holds three entries.
	EXPECT_EQ(vorn_interface_off_ch_scan_req_noise(ctrl.get(), 1, args), 0);
	EXPECT_TRUE(sim.mesh().scan.noise);
	// The payload starts with a NUL byte, so measuring it as a string would give 0 and not 3.
	const char payload[] = {'\0', 'x', '\0'};
	EXPECT_EQ(vorn_interface_tx_higher_layer_data(ctrl.get(), "02:76:6e:00:01:00", "7", "3", payload), 0);
	EXPECT_EQ(sim.mesh().higher_layer_bytes, 3u);
}

class SimLibraryNoWait : public SimLibrary {
protected:
	// Static because it runs to supply the base constructor's argument, before any part of the
	// object exists.
	static vorn_sim::options no_waiting()
	{
		vorn_sim::options o;
		o.waiting_polls = 0;
		return o;
	}
	SimLibraryNoWait() : SimLibrary(no_waiting()) {}
};

TEST_F(SimLibraryNoWait, ResultPollEndsAtTheFirstResults)
{
	ASSERT_NE(ctrl, nullptr);
	const char *const args[] = {"5g"};
	ASSERT_EQ(vorn_interface_off_ch_scan_req(ctrl.get(), 1, args), 0);
	// Capture starts after the request, so only what the poll prints is compared. With
	// waiting_polls at 0 the first poll already finds results, and the single line must be the
	// whole output.
	testing::internal::CaptureStdout();
	EXPECT_EQ(vorn_interface_off_ch_scan_result(ctrl.get(), "wl1"), 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Got results\n");
}

} // namespace
