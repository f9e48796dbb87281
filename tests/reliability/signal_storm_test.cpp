// SPDX-License-Identifier: MIT
// Signals every 2 ms while exchanges wait for late answers: every wait is
// interrupted dozens of times and restarts, and still ends with the answer
// that belongs to its command.
#include <gtest/gtest.h>

#include "echo_exchange.h"
#include "signal_storm.h"
#include "simulator.h"

namespace {

using vorn_test::echo;
using vorn_test::signal_storm;

TEST(SignalStorm, InterruptedWaitsRestartAndGetTheirOwnAnswers)
{
	vorn_sim::options o;
	o.delay_ms = 150;
	vorn_sim::simulator sim(o);
	sim.start();
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(sim.address().c_str());
	ASSERT_NE(ctrl, nullptr);

	const int before = signal_storm::handled();
	{
		signal_storm storm;
		for (int i = 0; i < 8; i++) {
			const std::string token = "storm" + std::to_string(i);
			const auto r = echo(ctrl, token);
			EXPECT_EQ(r.rc, 0) << "errno " << errno;
			EXPECT_EQ(r.answer, token);
		}
		EXPECT_EQ(vorn_interface_ctrl_attach(ctrl), 0);
		int role = -7;
		EXPECT_EQ(vorn_interface_get_role(ctrl, &role), 0);
		EXPECT_EQ(role, 1); // the simulator is the controller
		EXPECT_EQ(vorn_interface_ctrl_detach(ctrl), 0);
	}
	// 11 waits of 150 ms each under a 2 ms storm; even a badly starved
	// storm thread lands far more than one signal per wait.
	EXPECT_GT(signal_storm::handled() - before, 50);
	vorn_interface_ctrl_close(ctrl);
}

} // namespace
