// SPDX-License-Identifier: MIT
// The heap is touched only where callers are handed memory (the connection
// record, os_memdup, os_rel2abs_path) and for the 900-byte answer block of
// the interface queries; every other call keeps its buffers on the stack.
#include "heap_counter.h"

#include <sys/socket.h> // before fake_endpoint.h, which uses socklen_t

#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace vorn_test {
namespace {

// For calls whose result depends on something outside this test.
constexpr int any_result = INT_MIN;

// One row of a test table: call is run on an open connection and its return value is compared with
// expected, unless expected is any_result.
struct call_case {
	const char *name;
	std::function<int(vorn_interface_ctrl *)> call;
	int expected;
};

// Runs the call once between the two snapshots that heap_use_during takes. The row arrives by
// reference with its std::function already built, so whatever the captures cost on the heap falls
// outside the count. heap_use_during returns the counts, so the call's own result comes out
// through rc.
void expect_no_heap_use(const call_case &c, vorn_interface_ctrl *ctrl)
{
	int rc = 0;
	const heap_use use = heap_use_during([&] { rc = c.call(ctrl); });
	// A row marked any_result skips this comparison alone; its heap counts are still checked
	// below.
	if (c.expected != any_result) {
		EXPECT_EQ(rc, c.expected) << c.name;
	}
	EXPECT_EQ(use.allocations, 0u) << c.name << " allocated " << use.last_size << " bytes";
	EXPECT_EQ(use.releases, 0u) << c.name;
}

// Gives each test a fake daemon and an open connection to it. Both are set up before a test takes
// its first snapshot, so the connection record does not appear in the counts. A request without a
// scripted reaction is answered with the 3 bytes "OK\n".
class HeapUse : public ::testing::Test {
protected:
	void SetUp() override
	{
		daemon_.set_default(answer_with("OK\n"));
		ctrl_ = vorn_interface_ctrl_open(daemon_.address().c_str());
		ASSERT_NE(ctrl_, nullptr);
	}
	void TearDown() override { vorn_interface_ctrl_close(ctrl_); }

	fake_endpoint daemon_;
	vorn_interface_ctrl *ctrl_ = nullptr;
};

TEST_F(HeapUse, OpenAllocatesOnlyTheConnectionRecordAndCloseReleasesIt)
{
	vorn_interface_ctrl *ctrl = nullptr;
	const heap_use opened = heap_use_during([&] { ctrl = vorn_interface_ctrl_open(daemon_.address().c_str()); });
	ASSERT_NE(ctrl, nullptr);
	EXPECT_EQ(opened.allocations, 1u);
	// last_size holds the size of the latest allocation. As exactly one was counted, this shows
	// that the single block is the record itself.
	EXPECT_EQ(opened.last_size, sizeof(vorn_interface_ctrl));
	EXPECT_EQ(opened.releases, 0u);

	const heap_use closed = heap_use_during([&] { vorn_interface_ctrl_close(ctrl); });
	EXPECT_EQ(closed.allocations, 0u);
	EXPECT_EQ(closed.releases, 1u);
}

TEST_F(HeapUse, FailedOpenKeepsNothing)
{
	const std::string missing = unique_tmp_path("vorn_alloc_missing_");
	struct case_ {
		const char *name;
		const char *path;
		// The blocks expected for the case. A null path is turned down before the record exists,
		// so nothing is allocated; a missing socket shows up only once the record is there, so one
		// block is taken and has to be given back.
		size_t allocations;
	} cases[] = {
		{"null path", nullptr, 0},
		{"no daemon socket", missing.c_str(), 1},
	};
	for (const case_ &c : cases) {
		// Starts as a non-null dummy that is never dereferenced, so that the null checked below
		// must have come from the open call.
		vorn_interface_ctrl *ctrl = reinterpret_cast<vorn_interface_ctrl *>(1);
		const heap_use use = heap_use_during([&] { ctrl = vorn_interface_ctrl_open(c.path); });
		EXPECT_EQ(ctrl, nullptr) << c.name;
		EXPECT_EQ(use.allocations, c.allocations) << c.name;
		// Balanced in both cases: 0 and 0 for the null path, 1 and 1 for the missing socket.
		EXPECT_EQ(use.releases, use.allocations) << c.name;
	}
}

// A global, because the message callback receives just the text and its length and has no argument
// through which a test could pass its own counter.
int events_seen = 0;
void count_event(char *, size_t)
{
	events_seen++;
}

TEST_F(HeapUse, ControlChannelAllocatesNothing)
{
	char reply[64];
	size_t reply_len = 0;
	// Builds an exchange with the given callback. cb is captured by value because the parameter is
	// gone when the returned lambda runs; reply and reply_len live in the test and are captured by
	// reference. reply_len is set to the capacity before each call, since the previous call may
	// have left the length of its answer there.
	const auto request = [&](vorn_interface_msg_cb cb) {
		return [&, cb](vorn_interface_ctrl *ctrl) {
			reply_len = sizeof reply;
			return vorn_interface_ctrl_request(ctrl, "PING", 4, reply, &reply_len, cb);
		};
	};
	const auto receive = [&](vorn_interface_ctrl *ctrl) {
		reply_len = sizeof reply;
		return vorn_interface_ctrl_recv(ctrl, reply, &reply_len);
	};
	// Two messages starting with '<' arrive ahead of the answer. The exchange has to get past
	// both, dropping them or handing them to the callback, and finish at "OK\n".
	const reaction answer_after_events{0ms, {"<event 1", "<event 2"}, std::string("OK\n")};

	daemon_.script(answer_with("OK\n"));
	expect_no_heap_use({"exchange", request(nullptr), 0}, ctrl_);
	daemon_.script(answer_after_events);
	expect_no_heap_use({"exchange dropping events", request(nullptr), 0}, ctrl_);
	daemon_.script(answer_after_events);
	expect_no_heap_use({"exchange handing events to msg_cb", request(count_event), 0}, ctrl_);
	// Two events from the one exchange that was given count_event; the same two events in the
	// exchange before it had no callback and add nothing.
	EXPECT_EQ(events_seen, 2);

	expect_no_heap_use({"attach", vorn_interface_ctrl_attach, 0}, ctrl_);
	expect_no_heap_use({"pending, nothing waiting", vorn_interface_ctrl_pending, 0}, ctrl_);
	// With nothing waiting the receive gives -1 instead of blocking, which matches the 0 that
	// pending reported just before.
	expect_no_heap_use({"recv, nothing waiting", receive, -1}, ctrl_);

	// The endpoint sends to whichever client wrote last. That is ctrl_, whose attach was the
	// latest request, so the event lands on the socket that the next two calls look at.
	daemon_.send_to_last_client("<event 3");
	expect_no_heap_use({"pending, event waiting", vorn_interface_ctrl_pending, 1}, ctrl_);
	expect_no_heap_use({"recv, event waiting", receive, 0}, ctrl_);
	EXPECT_EQ(std::string(reply, reply_len), "<event 3");

	expect_no_heap_use({"detach", vorn_interface_ctrl_detach, 0}, ctrl_);
	// The expected descriptor is fetched while the row is being built, before counting starts, so
	// the measured second call must return the same number.
	expect_no_heap_use({"get_fd", vorn_interface_ctrl_get_fd, vorn_interface_ctrl_get_fd(ctrl_)}, ctrl_);
}

TEST_F(HeapUse, EveryCommandAllocatesNothing)
{
	// The daemon writes the report before it answers; here it is there already.
	const std::string report_path = unique_tmp_path("vorn_ad");
	ASSERT_LT(report_path.size(), 30u);
	const std::string report = "topology line 1\ntopology line 2\n";
	FILE *f = fopen(report_path.c_str(), "w");
	ASSERT_NE(f, nullptr);
	fputs(report.c_str(), f);
	fclose(f);

	const uint8_t mac[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
	const char *const scan_args[] = {"a", "b", "c"};
	int role = 0, status1 = 0, status2 = 0;
	uint8_t byte = 0;
	// The large buffers are allocated here, ahead of the measured calls, which merely fill them.
	std::vector<uint8_t> client_db(VORN_CLIENT_RECORD_SIZE * 200);
	size_t client_db_len = 0;
	std::vector<char> dump(VORN_DUMP_BUF_SIZE);
	size_t dump_len = 0;
	// Turns a dump retrieval into a table entry; the four retrievals share this signature. fn is
	// captured by value since the parameter ends with this call. The rows write to the same dump
	// and dump_len, so after the loop these hold what the last retrieval left.
	const auto dump_call = [&](int (*fn)(vorn_interface_ctrl *, char *, size_t *, const char *)) {
		return [&, fn](vorn_interface_ctrl *ctrl) {
			return fn(ctrl, dump.data(), &dump_len, report_path.c_str());
		};
	};

	// The default answer "OK\n" serves the rows that ask the daemon, so expected is what each
	// function makes of those 3 bytes. Building the std::function objects may allocate, which does
	// no harm because it is finished before the loop takes its first snapshot.
	const call_case cases[] = {
		{"set_enrollee_bh_info", [](auto c) { return vorn_interface_set_enrollee_bh_info(c, "bh0", 10); }, 0},
		{"set_bss_role", [&](auto c) { return vorn_interface_set_bss_role(c, mac, 1); }, 0},
		{"trigger_map_wps", [](auto c) { return vorn_interface_trigger_map_wps(c, "ux0"); }, 0},
		{"trigger_bh_steer", [](auto c) { return vorn_interface_trigger_bh_steer(c, "a", "b"); }, 0},
		{"select_best_ap", vorn_interface_select_best_ap, 0},
		{"set_rssi_thresh", [](auto c) { return vorn_interface_set_rssi_thresh(c, "-70"); }, 0},
		{"set_ChUtil_thresh", [](auto c) { return vorn_interface_set_ChUtil_thresh(c, "1", "2", "3"); }, 0},
		{"mandate_steer", [](auto c) { return vorn_interface_mandate_steer(c, "sta", "bss"); }, 0},
		{"bh_steer", [](auto c) { return vorn_interface_bh_steer(c, "a", "b"); }, 0},
		{"Set_Steer", [](auto c) { return vorn_interface_Set_Steer(c, "1"); }, 0},
		{"config_renew", vorn_interface_config_renew, 0},
		{"set_renew", vorn_interface_set_renew, 0},
		{"set_dhcp_ctl", vorn_interface_set_dhcp_ctl, 0},
		{"read_bh_config", vorn_interface_read_bh_config, 0},
		{"forceChSwitch", [](auto c) { return vorn_interface_forceChSwitch(c, "1", "2", "3", "4"); }, 0},
		{"set_txpower_percentage",
		 [](auto c) { return vorn_interface_set_txpower_percentage(c, "1", "2", "3"); }, 0},
		{"user_preferred_channel", [](auto c) { return vorn_interface_user_preferred_channel(c, "36"); }, 0},
		{"trigger_de_dump", [](auto c) { return vorn_interface_trigger_de_dump(c, "x"); }, 0},
		// The 3-byte answer "OK\n" is reported as -3 by these two.
		{"trigger_ch_scan", [](auto c) { return vorn_interface_trigger_ch_scan(c, "x"); }, -3},
		{"trigger_ch_plan_R2", [](auto c) { return vorn_interface_trigger_ch_plan_R2(c, "x"); }, -3},
		{"set_bh_priority", [](auto c) { return vorn_interface_set_bh_priority(c, "1", "2", "3"); }, 0},
		{"get_role", [&](auto c) { return vorn_interface_get_role(c, &role); }, 0},
		{"get_conn_status", [&](auto c) { return vorn_interface_get_conn_status(c, &status1, &status2); }, 0},
		{"bh_ConnectionStatus", [&](auto c) { return vorn_interface_bh_ConnectionStatus(c, &byte); }, 0},
		{"bh_ConnectionType", [&](auto c) { return vorn_interface_bh_ConnectionType(c, &byte); }, 0},
		{"get_client_db",
		 [&](auto c) {
			 // The length goes in as the capacity of the buffer and is set right before the call,
			 // inside the row.
			 client_db_len = client_db.size();
			 return vorn_interface_get_client_db(c, client_db.data(), &client_db_len);
		 },
		 0},
		{"get_topology", dump_call(vorn_interface_get_topology), 0},
		{"get_de_dump", dump_call(vorn_interface_get_de_dump), 0},
		{"get_ch_score_dump", dump_call(vorn_interface_get_ch_score_dump), 0},
		{"get_ch_scan_dump", dump_call(vorn_interface_get_ch_scan_dump), 0},
		{"off_ch_scan_req", [&](auto c) { return vorn_interface_off_ch_scan_req(c, 3, scan_args); }, 0},
		{"off_ch_scan_req_noise",
		 [&](auto c) { return vorn_interface_off_ch_scan_req_noise(c, 3, scan_args); }, 0},
		{"off_ch_scan_result", [](auto c) { return vorn_interface_off_ch_scan_result(c, "x"); }, 0},
		{"tx_higher_layer_data",
		 [](auto c) { return vorn_interface_tx_higher_layer_data(c, "a", "b", "3", "xyz"); }, 0},
		// The sibling tool's lines: whether the tool is installed does not matter here.
		{"trigger_onboarding", [](auto c) { return vorn_interface_trigger_onboarding(c, "1"); }, any_result},
		{"bh_reset_default", vorn_interface_bh_reset_default, any_result},
	};
	for (const call_case &c : cases)
		expect_no_heap_use(c, ctrl_);

	// Each dump retrieval read the whole report.
	EXPECT_EQ(dump_len, report.size());
	// Reads up to the first NUL, so stray bytes directly behind the 32 bytes of the report (two
	// lines of 16) would make the comparison fail, even with dump_len correct.
	EXPECT_EQ(std::string(dump.data()), report);
	unlink(report_path.c_str());
}

TEST_F(HeapUse, InterfaceQueriesReleaseTheirAnswerBlockBeforeReturning)
{
	using query = int (*)(vorn_interface_ctrl *, uint8_t *);
	const struct {
		const char *name;
		query fn;
	} cases[] = {{"get_bh_ap", vorn_interface_get_bh_ap}, {"get_fh_ap", vorn_interface_get_fh_ap}};
	for (const auto &c : cases) {
		uint8_t buf[900];
		// Starts at -1 so that the 0 expected below has to come from the query.
		int rc = -1;
		const heap_use use = heap_use_during([&] { rc = c.fn(ctrl_, buf); });
		EXPECT_EQ(rc, 0) << c.name;
		EXPECT_EQ(use.allocations, 1u) << c.name;
		EXPECT_EQ(use.last_size, 900u) << c.name;
		EXPECT_EQ(use.releases, 1u) << c.name;
	}
}

TEST(HeapUseOfUtilities, OnlyTheReturnedBlocksAreAllocated)
{
	// The zero byte in the middle tells a counted copy from a string copy: one that stopped at the
	// NUL would not ask for the full 5 bytes checked below.
	const char data[5] = {'a', 'b', 0, 'c', 'd'};
	void *copy = nullptr;
	const heap_use dup = heap_use_during([&] { copy = os_memdup(data, sizeof data); });
	ASSERT_NE(copy, nullptr);
	EXPECT_EQ(dup.allocations, 1u);
	EXPECT_EQ(dup.last_size, sizeof data);
	EXPECT_EQ(dup.releases, 0u);
	// Freed after the measurement has ended, so this release is not part of dup.
	free(copy);

	// A relative path takes a working-directory buffer as well, and releases it.
	for (const char *path : {"relative/path", "/absolute/path"}) {
		char *abs = nullptr;
		const heap_use use = heap_use_during([&] { abs = os_rel2abs_path(path); });
		ASSERT_NE(abs, nullptr) << path;
		EXPECT_GE(use.allocations, 1u) << path;
		// Allocations less releases is what remains: with a released working-directory buffer 2 -
		// 1 = 1, without one 1 - 0 = 1.
		EXPECT_EQ(use.allocations - use.releases, 1u) << path << ": only the result may stay";
		// last_size keeps just the latest request, so this holds only if the result is allocated
		// after any temporary buffer. The + 1 is the terminating NUL.
		EXPECT_EQ(use.last_size, strlen(abs) + 1) << path << ": the result is the last block";
		free(abs);
	}

	// The argument copies are made before the fork, so that the child of a
	// threaded caller never needs the allocator, and released after it.
	int rc = -1;
	// The child of the fork counts in its own copy of the counters, so what it does cannot disturb
	// the parent's numbers.
	const heap_use exec = heap_use_during([&] { rc = os_exec("/bin/true", " a  b ", 1); });
	EXPECT_EQ(rc, 0);
	EXPECT_EQ(exec.allocations, exec.releases) << "os_exec keeps nothing";
}

TEST(HeapUseOfUtilities, TheOtherUtilitiesAllocateNothing)
{
	// Too small for the 17 characters copied into it below. os_strlcpy returns the length of the
	// source, not the 7 characters that fit beside the NUL, hence the expected 17.
	char buf[8];
	os_reltime t{};
	FILE *stream = tmpfile();
	ASSERT_NE(stream, nullptr);
	// Written before counting starts, because stdio may allocate the stream's buffer at the first
	// output. The text also gives os_fdatasync something still to be flushed.
	fputs("pending output", stream);

	const struct {
		const char *name;
		std::function<int()> call;
		int expected;
	} cases[] = {
		{"os_get_reltime", [&] { return os_get_reltime(&t); }, 0},
		{"os_strlcpy", [&] { return static_cast<int>(os_strlcpy(buf, "longer than eight", sizeof buf)); }, 17},
		{"os_memcmp_const", [] { return os_memcmp_const("abc", "abd", 3) != 0 ? 1 : 0; }, 1},
		{"os_fdatasync", [&] { return os_fdatasync(stream); }, 0},
	};
	for (const auto &c : cases) {
		int rc = -1;
		const heap_use use = heap_use_during([&] { rc = c.call(); });
		EXPECT_EQ(rc, c.expected) << c.name;
		EXPECT_EQ(use.allocations, 0u) << c.name << " allocated " << use.last_size << " bytes";
		EXPECT_EQ(use.releases, 0u) << c.name;
	}
	// Closing gives the stream's memory back, so it stays outside the measured calls.
	fclose(stream);
}

// The event-loop handle allocates as it grows (call records, command
// sockets, buffers) and keeps what it grew: once a round of calls has run,
// the same round again allocates and releases nothing.
TEST_F(HeapUse, EventLoopCallsAllocateNothingInSteadyState)
{
	vorn_async *a = vorn_async_open(daemon_.address().c_str());
	ASSERT_NE(a, nullptr);
	int ended = 0;
	const auto count = [](const vorn_async_result *, void *n) { ++*static_cast<int *>(n); };
	const auto round = [&] {
		ended = 0;
		for (int i = 0; i < 16; i++) {
			vorn_interface_set_renew_async(a, count, &ended);
			vorn_interface_get_role_async(a, count, &ended);
			vorn_interface_mandate_steer_async(a, "02:00:00:00:00:01", "02:00:00:00:00:02", count, &ended);
			vorn_async_request(a, "PING", 4, 8192, count, &ended);
		}
		for (int spins = 0; ended < 64 && spins < 100000; spins++) {
			pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
			poll(&pfd, 1, 100);
			vorn_async_dispatch(a);
		}
	};
	round();
	ASSERT_EQ(ended, 64);
	const heap_use use = heap_use_during(round);
	EXPECT_EQ(ended, 64);
	EXPECT_EQ(use.allocations, 0u) << "allocated " << use.last_size << " bytes";
	EXPECT_EQ(use.releases, 0u);
	vorn_async_close(a);
}

} // namespace
} // namespace vorn_test
