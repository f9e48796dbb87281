// SPDX-License-Identifier: MIT
// The fault knobs, set at start, from a scenario file or by SIM commands,
// each seen from a raw client. The waits here are fractions of a second;
// the library's own time limits are exercised in sim_slow_test.
#include <gtest/gtest.h>

#include <fstream>

#include <sys/socket.h>
#include <unistd.h>

#include "fake_endpoint.h"
#include "settings.h"
#include "sim_client.h"
#include "simulator.h"
#include "vorn_interface.h"

namespace {

using namespace vorn_test;
using clock_type = std::chrono::steady_clock;

constexpr auto silence = 300ms; // long enough to tell "no answer" on a loaded machine

// The simulator must be declared before the client, because the client's initializer calls
// sim.address(). That initializer runs before the constructor body, so the client is built from
// the address before start() is called. Destruction goes the other way round: the client goes
// first, then the simulator.
struct started {
	explicit started(vorn_sim::options o = {}) : sim(std::move(o)) { sim.start(); }
	vorn_sim::simulator sim;
	raw_client client{sim.address()};
};

TEST(SimFaults, NoAnswerSilencesCommandsButNotSimCommands)
{
	vorn_sim::options o;
	o.no_answer = true;
	started s(o);
	EXPECT_EQ(s.client.ask("GET role", silence), std::nullopt);
	EXPECT_EQ(s.client.ask("ATTACH", silence), std::nullopt);
	// Checks that a silenced command is not carried out either. A missing reply alone would also
	// fit a server that registered the client and merely kept quiet.
	EXPECT_EQ(s.sim.attached_clients(), 0u) << "an unanswered ATTACH registers nothing";
	// This answer arrives while no_answer is still on. SIM commands are exempt, which is what lets
	// a client switch the fault off again.
	ASSERT_EQ(s.client.ask("SIM no_answer off"), "OK\n");
	EXPECT_EQ(s.client.ask("ECHO back"), "back");
	ASSERT_EQ(s.client.ask("SIM no_answer"), "OK\n") << "a flag alone means on";
	EXPECT_EQ(s.client.ask("ECHO gone", silence), std::nullopt);
}

TEST(SimFaults, DropNthLeavesExactlyThatCommandUnanswered)
{
	vorn_sim::options o;
	o.drop_nth = 2;
	started s(o);
	EXPECT_EQ(s.client.ask("ECHO 1"), "1");
	EXPECT_EQ(s.client.ask("ECHO 2", silence), std::nullopt);
	EXPECT_EQ(s.client.ask("ECHO 3"), "3");
	// At run time N counts from the next command; SIM commands do not count.
	ASSERT_EQ(s.client.ask("SIM drop_nth 2"), "OK\n");
	// Shows where the new count starts. Had the SIM command counted as number 1, ECHO 4 would be
	// number 2 and go unanswered; as it is, ECHO 4 is first and ECHO 5 second.
	EXPECT_EQ(s.client.ask("ECHO 4"), "4");
	EXPECT_EQ(s.client.ask("ECHO 5", silence), std::nullopt);
	EXPECT_EQ(s.client.ask("ECHO 6"), "6");
}

TEST(SimFaults, DelayedAnswerComesNoEarlierThanTheDelay)
{
	vorn_sim::options o;
	o.delay_ms = 200;
	started s(o);
	const auto t0 = clock_type::now();
	EXPECT_EQ(s.client.ask("ECHO late", 5000ms), "late");
	const auto took = clock_type::now() - t0;
	// The clock is read before the command is sent, so the full 200 ms can be demanded here. The
	// upper limit is loose to allow for a busy machine.
	EXPECT_GE(took, 200ms);
	EXPECT_LT(took, 3000ms);
	// A second client is not held up behind the first: the delay runs in the loop.
	raw_client other(s.sim.address());
	s.client.send("ECHO a");
	other.send("ECHO b");
	const auto t1 = clock_type::now();
	EXPECT_EQ(s.client.recv(5000ms), "a");
	EXPECT_EQ(other.recv(5000ms), "b");
	EXPECT_LT(clock_type::now() - t1, 2 * 200ms + 1000ms);
	ASSERT_EQ(s.client.ask("SIM delay_ms 0"), "OK\n");
	// The wait is shorter than the former 200 ms delay, so an answer within it can only come if
	// the delay is really gone.
	EXPECT_EQ(s.client.ask("ECHO now", 150ms), "now");
}

TEST(SimFaults, StallStopsReadingForAWhile)
{
	started s;
	ASSERT_EQ(s.client.ask("SIM stall 300"), "OK\n");
	const auto t0 = clock_type::now();
	EXPECT_EQ(s.client.ask("ECHO after", 5000ms), "after");
	const auto took = clock_type::now() - t0;
	// The limit is below the 300 ms asked for because t0 is taken only after the OK has been
	// received, when part of the stall may already have passed.
	EXPECT_GE(took, 250ms) << "the stall began when its answer was sent";
	EXPECT_LT(took, 3000ms);
}

TEST(SimFaults, StallUntilResumedFillsTheQueue)
{
	vorn_sim::options o;
	// A stall of -1 has no end of its own; it lasts until resume() is called below.
	o.stall_ms = -1;
	started s(o);
	EXPECT_EQ(s.client.ask("SIM show", silence), std::nullopt) << "nothing is read, SIM commands neither";
	// Unread datagrams pile up until a sender is refused.
	raw_client filler(s.sim.address());
	int sent = 0;
	// MSG_DONTWAIT makes a full queue return -1 at once instead of blocking the test. The cap of
	// 100000 ends the loop should the queue not fill up.
	while (::send(filler.fd(), "ECHO f", 6, MSG_DONTWAIT) == 6 && sent < 100000)
		++sent;
	// Must directly follow the loop: errno still holds the result of the refused send, and another
	// library call in between could change it.
	EXPECT_EQ(errno, EAGAIN);
	EXPECT_LT(sent, 100000);
	s.sim.resume();
	// The SIM show sent before the stall was lifted timed out for the caller but stayed queued, so
	// its answer is the first thing this client receives and must be read before the next ask.
	EXPECT_EQ(s.client.recv(5000ms), vorn_sim::describe_settings(o)) << "the datagram sent during the stall";
	EXPECT_EQ(s.client.ask("ECHO served"), "served");
	// Each datagram that send() accepted is owed one answer, so the count from the filling loop is
	// also the number of replies to collect.
	for (int i = 0; i < sent; ++i)
		ASSERT_EQ(filler.recv(5000ms), "f") << i;
}

TEST(SimFaults, BurstOnAttachFollowsTheAttachAnswer)
{
	vorn_sim::options o;
	o.burst_on_attach = 5;
	started s(o);
	// Nothing may arrive before ATTACH, which ties the burst to attaching and not to the
	// simulator's start.
	ASSERT_EQ(s.client.recv(50ms), std::nullopt);
	s.client.send("ATTACH");
	EXPECT_EQ(s.client.recv(), "OK\n");
	for (int i = 1; i <= 5; ++i)
		EXPECT_EQ(s.client.next_event(), "<3>BURST " + std::to_string(i) + " " + std::to_string(i) + "/5");
	// Five events and no more: a sixth would show up in this wait.
	EXPECT_EQ(s.client.recv(100ms), std::nullopt);
}

TEST(SimFaults, SimBurstGoesToEveryAttachedClient)
{
	started s;
	raw_client a(s.sim.address()), b(s.sim.address());
	ASSERT_EQ(a.ask("ATTACH"), "OK\n");
	ASSERT_EQ(b.ask("ATTACH"), "OK\n");
	ASSERT_EQ(s.client.ask("SIM burst 3"), "OK\n");
	for (raw_client *c : {&a, &b})
		for (int i = 1; i <= 3; ++i)
			EXPECT_EQ(c->next_event(), "<3>BURST " + std::to_string(i) + " " + std::to_string(i) + "/3");
	// This client ordered the burst but did not attach, so no events may have reached it.
	EXPECT_TRUE(s.client.events().empty());
	EXPECT_EQ(s.client.ask("SIM burst 0"), "FAIL burst expects a number\n");
}

TEST(SimFaults, ClientThatNeverReadsDoesNotCrowdOutAnswers)
{
	started s;
	raw_client deaf(s.sim.address());
	ASSERT_EQ(deaf.ask("ATTACH"), "OK\n");
	// Far more than the daemon socket's send buffer holds for one reader.
	ASSERT_EQ(s.client.ask("SIM burst 20000"), "OK\n");
	// The deaf client has read nothing since its ATTACH answer, so its backlog still stands while
	// this other client asks.
	EXPECT_EQ(s.client.ask("ECHO heard", 5000ms), "heard");
	EXPECT_EQ(deaf.next_event(), "<3>BURST 1 1/20000") << "it still got what fitted, in order";
}

TEST(SimFaults, PeriodicBurstsAndEvents)
{
	vorn_sim::options o;
	o.burst_every_ms = 50;
	o.burst_size = 2;
	o.events_every_ms = 40;
	started s(o);
	ASSERT_EQ(s.client.ask("ATTACH"), "OK\n");
	int bursts = 0, rssi = 0;
	const auto end = clock_type::now() + 5000ms;
	// Counts event lines, not bursts. With burst_size 2, four lines need at least two bursts,
	// which shows that the timer repeats. The end time stops the loop if one kind of event stays
	// away.
	while ((bursts < 4 || rssi < 2) && clock_type::now() < end) {
		auto e = s.client.next_event(1000ms);
		ASSERT_TRUE(e);
		// rfind with position 0 can match only at the start, so this is a prefix test whose true
		// or false is added as 1 or 0.
		bursts += e->rfind("<3>BURST ", 0) == 0;
		rssi += e->rfind("<3>CLIENT-RSSI 02:c1:1e:00:00:0", 0) == 0;
	}
	EXPECT_GE(bursts, 4);
	EXPECT_GE(rssi, 2);
	ASSERT_EQ(s.client.ask("SIM burst_every_ms 0"), "OK\n");
	ASSERT_EQ(s.client.ask("SIM events_every_ms 0"), "OK\n");
	// Drains events sent before the settings took effect. The 150 ms wait is longer than both
	// periods, 50 and 40 ms, so it runs out only once the timers are quiet.
	while (s.client.recv(150ms)) {
	}
	EXPECT_EQ(s.client.recv(200ms), std::nullopt) << "both stopped";
}

TEST(SimFaults, ChScanThreeByteAnswer)
{
	started s;
	EXPECT_EQ(s.client.ask("CH_SCAN 5g"), "OK scan started\n");
	ASSERT_EQ(s.client.ask("SIM ch_scan_3 on"), "OK\n");
	// With the flag on, the answer shrinks to the three bytes of "OK\n". The same flag governs
	// CH_PLAN_R2.
	EXPECT_EQ(s.client.ask("CH_SCAN 5g"), "OK\n");
	EXPECT_EQ(s.client.ask("CH_PLAN_R2 5g"), "OK\n");
	ASSERT_EQ(s.client.ask("SIM ch_scan_3 off"), "OK\n");
	EXPECT_EQ(s.client.ask("CH_PLAN_R2 5g"), "OK plan started\n");
}

TEST(SimFaults, SimCommandsRefuseWhatTheyCannotChange)
{
	started s;
	const struct {
		const char *cmd;
		const char *answer;
	} cases[] = {
		{"SIM", "FAIL SIM expects a setting\n"},
		{"SIM nonsense 1", "FAIL unknown setting nonsense\n"},
		{"SIM agents 2", "FAIL agents is fixed at start\n"},
		{"SIM stall_ms 5", "FAIL stall_ms is fixed at start\n"},
		{"SIM delay_ms soon", "FAIL delay_ms expects a number from 0 to 600000\n"},
		{"SIM delay_ms -1", "FAIL delay_ms expects a number from 0 to 600000\n"},
		{"SIM no_answer maybe", "FAIL no_answer expects on or off\n"},
		{"SIM stall x", "FAIL stall expects a number\n"},
		{"SIM waiting_polls 1", "OK\n"},
	};
	// The table's order matters: its last row is accepted and sets waiting_polls to 1, which the
	// polls below depend on.
	for (const auto &c : cases)
		EXPECT_EQ(s.client.ask(c.cmd), c.answer) << c.cmd;
	ASSERT_EQ(s.client.ask("off_ch_scan_req 1 "), "OK\n");
	EXPECT_EQ(s.client.ask("off_ch_scan_result x"), "WAITING\n");
	EXPECT_NE(s.client.ask("off_ch_scan_result x"), "WAITING\n") << "waiting_polls 1 took effect";
}

// --- scenario files ---

class SimScenario : public testing::Test {
protected:
	~SimScenario() override { unlink(path.c_str()); }
	// The temporary stream is closed at the end of the statement, so the text is on file before
	// anyone reads it. Opening truncates, so a second call replaces the earlier text.
	void write(const std::string &text) { std::ofstream(path) << text; }
	std::string path = vorn_test::unique_tmp_path("vorn_simscen_");
};

TEST_F(SimScenario, LinesSetOptions)
{
	// Covers the forms a line may take: a whole-line comment, a trailing comment, a blank line,
	// leading spaces, a tab as separator, and a flag without a value, which means on.
	write("# a small mesh, seen from an agent\n"
	      "agents 1\n"
	      "clients 2   # two phones\n"
	      "\n"
	      "role agent\n"
	      "  waiting_polls\t4\n"
	      "ch_scan_3\n"
	      "delay_ms 5\n");
	vorn_sim::options o;
	ASSERT_EQ(vorn_sim::apply_scenario_file(o, path), "");
	EXPECT_EQ(o.agents, 1);
	EXPECT_EQ(o.clients, 2);
	EXPECT_EQ(o.role, "agent");
	EXPECT_EQ(o.waiting_polls, 4);
	EXPECT_TRUE(o.ch_scan_3);
	EXPECT_EQ(o.delay_ms, 5);
	// Runs a simulator with the parsed options to show that they take effect: role agent answers
	// with byte 02, and two clients give two records.
	started s(o);
	EXPECT_EQ(hex(*s.client.ask("GET role")), "02");
	EXPECT_EQ(s.client.ask("get_client_DB 1 200")->size(), 2u * VORN_CLIENT_RECORD_SIZE);
}

TEST_F(SimScenario, ErrorsNameTheLine)
{
	const struct {
		const char *text;
		const char *error;
	} cases[] = {
		{"agents 1\nagents 64\n", ":2: agents expects a number from 0 to 63"},
		{"role boss\n", ":1: role expects controller or agent"},
		{"colour blue\n", ":1: unknown setting colour"},
		{"agents 1\nclientz 3\n", ":2: unknown setting clientz; did you mean clients?"},
		{"burst_sise 3\n", ":1: unknown setting burst_sise; did you mean burst_size?"},
		{"agents\n", ":1: agents expects a number from 0 to 63"},
	};
	for (const auto &c : cases) {
		write(c.text);
		vorn_sim::options o;
		EXPECT_EQ(vorn_sim::apply_scenario_file(o, path), path + c.error) << c.text;
	}
	vorn_sim::options o;
	EXPECT_EQ(vorn_sim::apply_scenario_file(o, path + ".missing"), "cannot read scenario " + path + ".missing");
}

} // namespace
