// SPDX-License-Identifier: MIT
// The daemon as a real process that dies and comes back at the same path.
// A connection is tied to the socket it connected to, not to the path: once
// that socket is gone its exchanges fail at once with -1 (no wait, no
// crash, no reconnect to the new daemon), and a new open reaches the new one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "sim_process.h"
#include "echo_exchange.h"
#include "fake_endpoint.h"

namespace {

using vorn_test::sim_process;
using vorn_test::echo;
using steady = std::chrono::steady_clock;

class DaemonRestart : public testing::TestWithParam<int> {};

TEST_P(DaemonRestart, OldConnectionFailsCleanlyAndANewOpenWorks)
{
	const std::string path = vorn_test::unique_tmp_path("vorn_restart_");
	auto daemon = std::make_unique<sim_process>(std::vector<std::string>{}, path);
	vorn_interface_ctrl *old_conn = vorn_interface_ctrl_open(path.c_str());
	ASSERT_NE(old_conn, nullptr);
	ASSERT_EQ(echo(old_conn, "before").answer, "before");

	daemon->end(GetParam());
	const auto t0 = steady::now();
	const auto gone = echo(old_conn, "while gone");
	EXPECT_EQ(gone.rc, VORN_FAILED);
	EXPECT_EQ(gone.err, ECONNREFUSED);

	daemon = std::make_unique<sim_process>(std::vector<std::string>{}, path);
	// The old connection does not reach the new daemon either, and fails
	// as quickly: the kernel has dropped its peer.
	EXPECT_EQ(echo(old_conn, "after restart").rc, VORN_FAILED);
	EXPECT_EQ(vorn_interface_ctrl_attach(old_conn), VORN_FAILED);
	const auto failing = steady::now() - t0;

	vorn_interface_ctrl *new_conn = vorn_interface_ctrl_open(path.c_str());
	ASSERT_NE(new_conn, nullptr);
	EXPECT_EQ(echo(new_conn, "after restart").answer, "after restart");
	EXPECT_EQ(vorn_interface_ctrl_attach(new_conn), 0);

	// Three failed exchanges and a restart, nowhere near one reply wait.
	EXPECT_LT(failing, std::chrono::seconds(8));
	vorn_interface_ctrl_close(old_conn);
	vorn_interface_ctrl_close(new_conn);
}

INSTANTIATE_TEST_SUITE_P(Ends, DaemonRestart, testing::Values(SIGKILL, SIGTERM),
			 [](const auto &info) { return info.param == SIGKILL ? "killed" : "terminated"; });

} // namespace
