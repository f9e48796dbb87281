// SPDX-License-Identifier: MIT
// The fault knobs as the library meets them, with its real time limits:
// 10 s reply wait, 5 s busy-socket window.
#include <gtest/gtest.h>

#include <optional>

#include <poll.h>
#include <sys/socket.h>

#include "queue_filler.h"
#include "sim_client.h"
#include "simulator.h"
#include "vorn_interface.h"

namespace {

using namespace vorn_test;
using clock_type = std::chrono::steady_clock;

// unique_ptr skips its deleter for null, so a failed open closes nothing.
struct ctrl_closer {
	void operator()(vorn_interface_ctrl *c) const { vorn_interface_ctrl_close(c); }
};
using ctrl_ptr = std::unique_ptr<vorn_interface_ctrl, ctrl_closer>;

// Members are destroyed in reverse order, so ctrl closes its handle while sim still exists; keep
// ctrl declared after sim. A failed open leaves ctrl null, which the tests assert against before
// use.
struct served {
	explicit served(vorn_sim::options o) : sim(std::move(o))
	{
		sim.start();
		ctrl.reset(vorn_interface_ctrl_open(sim.address().c_str()));
	}
	vorn_sim::simulator sim;
	ctrl_ptr ctrl;
};

// Gives fractional seconds from a steady clock, which changes to the system time cannot skew.
template <typename F>
std::chrono::duration<double> timed(F f)
{
	const auto t0 = clock_type::now();
	f();
	return clock_type::now() - t0;
}

TEST(SimSlow, NoAnswerGivesMinusTwoAfterTheReplyWait)
{
	vorn_sim::options o;
	o.no_answer = true;
	served s(o);
	ASSERT_NE(s.ctrl, nullptr);
	int rc = 0;
	const auto took = timed([&] { rc = vorn_interface_set_renew(s.ctrl.get()); });
	EXPECT_EQ(rc, VORN_NO_ANSWER) << "status command";
	EXPECT_GE(took.count(), 10.0);
	// Less than two full 10 s waits, so a second wait inside the call would fail here.
	EXPECT_LT(took.count(), 20.0);
	EXPECT_EQ(vorn_interface_ctrl_attach(s.ctrl.get()), VORN_NO_ANSWER);
}

TEST(SimSlow, DroppedCommandTimesOutAndTheNextOneIsServed)
{
	vorn_sim::options o;
	o.drop_nth = 1;
	served s(o);
	ASSERT_NE(s.ctrl, nullptr);
	const uint8_t bss[6] = {0x02, 0x76, 0x6e, 0x10, 0x00, 0x01};
	EXPECT_EQ(vorn_interface_set_bss_role(s.ctrl.get(), bss, 3), VORN_FAILED) << "acknowledged: no answer is -1";
	EXPECT_EQ(s.sim.mesh().devices[0].bsses[0].role, 3) << "dropped the answer, not the change";
	EXPECT_EQ(vorn_interface_set_rssi_thresh(s.ctrl.get(), "-60"), 0);
}

TEST(SimSlow, LateAnswerIsTakenByTheNextExchange)
{
	vorn_sim::options o;
	// Half a second past the 10 s reply wait: the first request gives up, and its answer comes
	// some 500 ms later.
	o.delay_ms = 10500;
	served s(o);
	ASSERT_NE(s.ctrl, nullptr);
	char reply[64];
	size_t len = sizeof reply;
	EXPECT_EQ(vorn_interface_ctrl_request(s.ctrl.get(), "ECHO first", 10, reply, &len, nullptr), VORN_NO_ANSWER);
	raw_client knob(s.sim.address());
	ASSERT_EQ(knob.ask("SIM delay_ms 0"), "OK\n");
	pollfd p{vorn_interface_ctrl_get_fd(s.ctrl.get()), POLLIN, 0};
	ASSERT_EQ(poll(&p, 1, 5000), 1) << "the late answer arrives after the wait gave up";
	// The call above may have changed len, so the buffer's full size is set again.
	len = sizeof reply;
	ASSERT_EQ(vorn_interface_ctrl_request(s.ctrl.get(), "ECHO second", 11, reply, &len, nullptr), 0);
	// The second request gets the first one's answer: an exchange takes the reply already waiting,
	// without matching it to its command.
	EXPECT_EQ(std::string(reply, len), "first");
}

TEST(SimSlow, StalledSimulatorMakesTheSocketBusy)
{
	vorn_sim::options o;
	o.stall_ms = -1;
	served s(o);
	ASSERT_NE(s.ctrl, nullptr);
	// Held in an optional so that it can be destroyed before the last request while s lives on.
	std::optional<vorn_test::queue_filler> filler(s.sim.address());
	int rc = 0;
	const auto took = timed([&] { rc = vorn_interface_set_renew(s.ctrl.get()); });
	EXPECT_EQ(rc, VORN_FAILED);
	EXPECT_GE(took.count(), 5.0);
	EXPECT_LT(took.count(), 12.0);
	s.sim.resume();
	filler.reset();
	EXPECT_EQ(vorn_interface_set_renew(s.ctrl.get()), 0) << "served again once resumed";
}

} // namespace

namespace {

TEST(SimSlow, ResultPollWaitsThroughTheWaitingAnswers)
{
	vorn_sim::options o; // two WAITING answers by default
	served s(o);
	ASSERT_NE(s.ctrl, nullptr);
	const char *const args[] = {"5g", "36"};
	ASSERT_EQ(vorn_interface_off_ch_scan_req(s.ctrl.get(), 2, args), 0);
	// Starts after the request, so that only the result poll's output is compared.
	testing::internal::CaptureStdout();
	int rc = 0;
	const auto took = timed([&] { rc = vorn_interface_off_ch_scan_result(s.ctrl.get(), "wl1"); });
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "waiting for results\nwaiting for results\nGot results\n");
	EXPECT_EQ(rc, 0);
	// The two WAITING answers cost at least 2 s between them before the result comes.
	EXPECT_GE(took.count(), 2.0);
	EXPECT_LT(took.count(), 10.0);
}

} // namespace
