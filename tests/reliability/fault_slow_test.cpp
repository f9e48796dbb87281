// SPDX-License-Identifier: MIT
// Faults that take the library to its real-time limits: a daemon killed
// while an exchange waits or retries, and a receive queue that stays full
// or drains within the 5-second window while signals rain on the sender.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim_process.h"
#include "echo_exchange.h"
#include "fake_endpoint.h"
#include "queue_filler.h"
#include "signal_storm.h"
#include "simulator.h"

namespace {

using namespace std::chrono_literals;
using vorn_test::queue_filler;
using vorn_test::sim_process;
using vorn_test::echo;
using vorn_test::signal_storm;
using steady = std::chrono::steady_clock;
using seconds = std::chrono::duration<double>;

// Upper bounds leave room for a loaded machine running sanitizers.
constexpr double slack_s = 5.0;

double since(steady::time_point t0)
{
	return seconds(steady::now() - t0).count();
}

// --- the daemon process killed during an exchange ---

struct kill_case {
	const char *name;
	std::vector<std::string> flags;
	bool fill_queue;   // the exchange is still in its send tries when the kill comes
	double max_s;      // the exchange must have ended by then
};

void PrintTo(const kill_case &k, std::ostream *os)
{
	*os << k.name;
}

class KilledDaemon : public testing::TestWithParam<kill_case> {};

TEST_P(KilledDaemon, TheExchangeEndsWithinItsLimitsAndTheNextFailsAtOnce)
{
	const kill_case &k = GetParam();
	const std::string path = vorn_test::unique_tmp_path("vorn_killed_");
	sim_process daemon(k.flags, path);
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(path.c_str());
	ASSERT_NE(ctrl, nullptr);
	std::optional<queue_filler> filler;
	if (k.fill_queue)
		filler.emplace(path);

	std::thread killer([&] {
		std::this_thread::sleep_for(1500ms);
		daemon.end(SIGKILL);
	});
	const auto t0 = steady::now();
	const auto r = echo(ctrl, "doomed");
	const double took = since(t0);
	killer.join();

	EXPECT_TRUE(r.rc == VORN_FAILED || r.rc == VORN_NO_ANSWER) << r.rc;
	EXPECT_GE(took, 1.0); // nothing could end it before the kill
	EXPECT_LE(took, k.max_s + slack_s);
	const auto t1 = steady::now();
	EXPECT_EQ(echo(ctrl, "after").rc, VORN_FAILED);
	EXPECT_LT(since(t1), 1.0);
	vorn_interface_ctrl_close(ctrl);
	unlink(path.c_str()); // the killed daemon's socket file
}

INSTANTIATE_TEST_SUITE_P(Phases, KilledDaemon,
	testing::Values(
		// Waiting: a dead daemon does not wake the reader, the wait runs out.
		kill_case{"while_waiting_for_the_answer", {"--no-answer"}, false, 10.0},
		// Sending: the next try after the kill is refused, well before the
		// 5-second window closes.
		kill_case{"while_retrying_on_a_full_queue", {"--stall-ms", "-1"}, true, 3.0}),
	[](const auto &info) { return info.param.name; });

// --- the simulator's queue full while a signal storm interrupts every sleep ---

struct busy_case {
	const char *name;
	std::optional<std::chrono::milliseconds> resume_after; // none: never reads again
};

void PrintTo(const busy_case &b, std::ostream *os)
{
	*os << b.name;
}

class FullQueueUnderSignals : public testing::TestWithParam<busy_case> {};

TEST_P(FullQueueUnderSignals, SendRetriesForTheWholeWindowAndNoLonger)
{
	const busy_case &b = GetParam();
	vorn_sim::options o;
	o.ctrl_path = vorn_test::unique_tmp_path("vorn_full_");
	o.stall_ms = -1;
	vorn_sim::simulator sim(o);
	sim.start();
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(sim.address().c_str());
	ASSERT_NE(ctrl, nullptr);
	queue_filler filler(o.ctrl_path);

	std::thread resumer;
	if (b.resume_after)
		resumer = std::thread([&] {
			std::this_thread::sleep_for(*b.resume_after);
			sim.resume();
		});
	const int signals_before = signal_storm::handled();
	std::optional<signal_storm> storm(std::in_place);
	const auto t0 = steady::now();
	const auto r = echo(ctrl, "queued");
	const double took = since(t0);
	storm.reset();
	if (resumer.joinable())
		resumer.join();
	// Hundreds of interruptions: every 1-second sleep between send tries
	// and the wait for the answer were cut many times over.
	EXPECT_GT(signal_storm::handled() - signals_before, 200);

	if (b.resume_after) {
		EXPECT_EQ(r.rc, 0) << "errno " << r.err;
		EXPECT_EQ(r.answer, "queued");
		EXPECT_GE(took, seconds(*b.resume_after).count());
		EXPECT_LE(took, 5.0 + slack_s);
	} else {
		EXPECT_EQ(r.rc, VORN_FAILED);
		EXPECT_EQ(r.err, EAGAIN);
		EXPECT_GT(took, 5.0); // signals must not shorten the window
		EXPECT_LE(took, 7.0 + slack_s);
	}
	vorn_interface_ctrl_close(ctrl);
}

INSTANTIATE_TEST_SUITE_P(Cases, FullQueueUnderSignals,
			 testing::Values(busy_case{"stays_full", std::nullopt},
					 busy_case{"drains_after_2500ms", 2500ms}),
			 [](const auto &info) { return info.param.name; });

} // namespace
