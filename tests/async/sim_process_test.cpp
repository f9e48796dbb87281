// SPDX-License-Identifier: MIT
// The event-loop interface against vornd-sim: every command's results as
// the blocking function's, the scan poll on the handle's timers, and a
// daemon restart noticed and bridged with one report of the gap.
#include "async_handle.h"
#include "paired_cases.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using namespace vorn_test;
using clock_type = std::chrono::steady_clock;

TEST(AsyncSimulator, EveryCommandMatchesItsBlockingFunction)
{
	sim_process sim;
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(sim.path().c_str());
	ASSERT_NE(ctrl, nullptr);
	async_handle h(sim.path());
	// The simulator answers a poll by the scan requested last: each side
	// polls a scan of its own.
	const char *scan[] = {"36"};
	const auto fresh_scan = [&](const paired_case &c) {
		if (std::string(c.name) == "off_ch_scan_result") {
			ASSERT_EQ(vorn_interface_off_ch_scan_req(ctrl, 1, scan), 0);
		}
	};
	for (const paired_case &c : paired_cases()) {
		SCOPED_TRACE(c.name);
		fresh_scan(c);
		::testing::internal::CaptureStdout();
		const outputs want = c.blocking(ctrl);
		const std::string printed = ::testing::internal::GetCapturedStdout();
		fresh_scan(c);
		::testing::internal::CaptureStdout();
		const uint32_t id = c.async(h.get(), async_handle::record, &h);
		ASSERT_TRUE(h.run_until([&] { return !h.outcomes.empty() && h.outcomes.back().id == id; }));
		EXPECT_EQ(::testing::internal::GetCapturedStdout(), printed);
		EXPECT_EQ(outputs_of(c, h.outcome(id)), want);
	}
	vorn_interface_ctrl_close(ctrl);
	unlink(dump_file().c_str());
}

TEST(AsyncSimulator, TheScanPollRunsOnTheTimerWhileOtherCallsGoOn)
{
	sim_process sim({"--waiting-polls", "2"});
	async_handle h(sim.path());
	const char *args[] = {"36"};
	vorn_interface_off_ch_scan_req_async(h.get(), 1, args, async_handle::record, &h);
	::testing::internal::CaptureStdout();
	const uint32_t poll = vorn_interface_off_ch_scan_result_async(h.get(), "36", async_handle::record, &h);
	// During the poll's pauses a query is answered at once.
	ASSERT_TRUE(h.run_until_outcomes(1));
	ASSERT_TRUE(h.run_until([&] { return vorn_async_get_timeout_ms(h.get()) > 500; }));
	const uint32_t role = vorn_interface_get_role_async(h.get(), async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(2));
	EXPECT_EQ(h.outcomes[1].id, role);
	ASSERT_TRUE(h.run_until_outcomes(3));
	EXPECT_EQ(::testing::internal::GetCapturedStdout(),
		  "waiting for results\nwaiting for results\nGot results\n");
	EXPECT_EQ(h.outcome(poll).result, 0);
	EXPECT_EQ(h.outcome(poll).polls, 3);
	EXPECT_EQ(h.outcome(poll).answer.rfind("RESULTS scan 5g ch=36 ", 0), 0u) << h.outcome(poll).answer;
}

// Two losses and two returns: each loss is reported once, with its reason,
// the second after a re-attach as the first.
void restart_is_bridged(int sig, int reason)
{
	const std::string path = unique_tmp_path("vorn_restart");
	auto sim = std::make_unique<sim_process>(std::vector<std::string>{}, path);
	async_handle h(path);
	ASSERT_EQ(vorn_async_attach(h.get(), async_handle::record_event, &h), 0);
	ASSERT_TRUE(h.run_until([&] { return h.notices().size() == 1; }));
	std::vector<int> expected{VORN_ASYNC_ATTACHED};

	for (int round = 1; round <= 2; round++) {
		SCOPED_TRACE(round);
		const auto killed = clock_type::now();
		sim->end(sig);
		ASSERT_TRUE(h.run_until([&] { return h.notices().size() == expected.size() + 1; }));
		const auto gone_after = clock_type::now() - killed;
		EXPECT_EQ(vorn_async_gone_reason(h.get()), reason);
		sim = std::make_unique<sim_process>(std::vector<std::string>{}, path);
		const auto started = clock_type::now();
		ASSERT_TRUE(h.run_until([&] { return h.notices().size() == expected.size() + 2; }));
		const auto back_after = clock_type::now() - started;
		expected.push_back(VORN_ASYNC_DAEMON_GONE);
		expected.push_back(VORN_ASYNC_REATTACHED);
		EXPECT_EQ(h.notices(), expected);
		EXPECT_EQ(vorn_async_gone_reason(h.get()), 0);
		EXPECT_LT(gone_after, std::chrono::milliseconds(2500));
		EXPECT_LT(back_after, std::chrono::milliseconds(2500));
	}

	// Events of the new daemon arrive, commands go through, and the gap was
	// reported once.
	vorn_interface_config_renew_async(h.get(), async_handle::record, &h);
	ASSERT_TRUE(h.run_until([&] {
		for (const auto &[kind, text] : h.events)
			if (text.find("CONFIG-RENEW") != std::string::npos)
				return !h.outcomes.empty();
		return false;
	}));
	EXPECT_EQ(h.outcomes.at(0).result, 0);
	h.run_until([] { return false; }, std::chrono::milliseconds(2500));
	EXPECT_EQ(h.notices().size(), 5u);
}

// The daemon removes its socket file as it ends.
TEST(AsyncSimulator, ARestartAfterSigtermIsReportedOnce)
{
	restart_is_bridged(SIGTERM, VORN_ASYNC_GONE_REMOVED);
}

// The killed daemon leaves its socket file; the new one replaces it.
TEST(AsyncSimulator, ARestartAfterSigkillIsReportedOnce)
{
	restart_is_bridged(SIGKILL, VORN_ASYNC_GONE_REFUSED);
}

} // namespace
