// SPDX-License-Identifier: MIT
// The event-loop calls' time limits in real time: the reply wait, which an
// event does not restart, the 5 s send window of a busy socket, and what a
// late answer after a time-out reaches (nothing).
#include "async_handle.h"
#include "connection.h"
#include "fake_endpoint.h"
#include "paired_cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

using namespace vorn_test;
using clock_type = std::chrono::steady_clock;

// Uses the steady clock, so setting the system time does not affect it. The cast cuts fractions
// off: 9999.9 ms counts as 9999 and does not pass a lower bound of 10000.
long ms_since(clock_type::time_point start)
{
	return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

TEST(AsyncDeadlines, AStalledCallEndsByItsDeadlineWhileOthersGoOn)
{
	fake_endpoint daemon;
	async_handle h(daemon.address());
	daemon.script(no_answer());
	daemon.set_default(answer_with("\x01"));
	const auto start = clock_type::now();
	const uint32_t stalled = vorn_interface_set_renew_async(h.get(), async_handle::record, &h);
	// Waits until the daemon has taken the renewal, so that the scripted silence is spent on it
	// and the role query gets the default answer.
	ASSERT_TRUE(daemon.wait_for(1));
	const uint32_t query = vorn_interface_get_role_async(h.get(), async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(1));
	// The query was queued second but ends first: the stalled call holds up its own socket and not
	// the others.
	EXPECT_EQ(h.outcomes[0].id, query);
	EXPECT_EQ(h.outcomes[0].role, 1);
	EXPECT_LT(ms_since(start), 5000);
	ASSERT_TRUE(h.run_until_outcomes(2, std::chrono::seconds(20)));
	const long took = ms_since(start);
	EXPECT_EQ(h.outcome(stalled).result, VORN_NO_ANSWER);
	EXPECT_EQ(h.outcome(stalled).error, ETIMEDOUT);
	// The reply wait is 10 s when none is set; the upper bound leaves 4 s for a slow machine.
	EXPECT_GE(took, 10000);
	EXPECT_LT(took, 14000);
}

TEST(AsyncDeadlines, EventsDoNotRestartTheWait)
{
	fake_endpoint daemon;
	async_handle h(daemon.address());
	vorn_async_set_reply_timeout_ms(h.get(), 600);
	const auto start = clock_type::now();
	vorn_interface_set_renew_async(h.get(), async_handle::record, &h);
	ASSERT_TRUE(daemon.wait_for(1));
	ASSERT_TRUE(h.run_until(
		[&] {
			// The condition doubles as a sender: each time it is checked another event goes out,
			// so events keep arriving throughout the 600 ms. If they restarted the wait, the call
			// would not end in time.
			daemon.send_to_last_client("<3>TICK");
			return !h.outcomes.empty();
		},
		std::chrono::seconds(5)));
	EXPECT_EQ(h.outcomes[0].result, VORN_NO_ANSWER);
	EXPECT_GE(ms_since(start), 600);
	EXPECT_LT(ms_since(start), 3000);
}

TEST(AsyncDeadlines, ALateAnswerReachesNoLaterCall)
{
	fake_endpoint daemon;
	async_handle h(daemon.address());
	// The answer to A is sent after 700 ms, about 500 ms after this limit has ended the call.
	vorn_async_set_reply_timeout_ms(h.get(), 200);
	daemon.script(answer_with("late A", std::chrono::milliseconds(700)));
	daemon.set_default(answer_with("B"));
	const uint32_t a = vorn_async_request(h.get(), "A", 1, 64, async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(1));
	EXPECT_EQ(h.outcome(a).result, VORN_NO_ANSWER);
	// Raised again so that the calls below do not run out of time while the late answer is still
	// on its way.
	vorn_async_set_reply_timeout_ms(h.get(), 5000);
	// Every later call, on every socket, gets its own answer.
	std::vector<uint32_t> later;
	// Twice as many calls as there are command sockets.
	for (int i = 0; i < 8; i++)
		later.push_back(vorn_async_request(h.get(), "B", 1, 64, async_handle::record, &h));
	ASSERT_TRUE(h.run_until_outcomes(9));
	for (uint32_t id : later)
		EXPECT_EQ(h.outcome(id).answer, "B");
}

TEST(AsyncDeadlines, ABusySocketIsTriedForFiveSeconds)
{
	fake_endpoint daemon;
	async_handle h(daemon.address());
	// With the daemon's queue full a send fails with EAGAIN, so the call stays unsent and is tried
	// again later.
	daemon.fill_queue();
	const auto start = clock_type::now();
	vorn_interface_set_renew_async(h.get(), async_handle::record, &h);
	// The next try in a second (rounded up to a whole millisecond).
	EXPECT_GE(vorn_async_get_timeout_ms(h.get()), 1000);
	EXPECT_LE(vorn_async_get_timeout_ms(h.get()), 1001);
	ASSERT_TRUE(h.run_until_outcomes(1, std::chrono::seconds(15)));
	const long took = ms_since(start);
	// The result is -1 and not VORN_NO_ANSWER, because the request never left; the error is that
	// of the failed send.
	EXPECT_EQ(h.outcomes[0].result, -1);
	EXPECT_EQ(h.outcomes[0].error, EAGAIN);
	EXPECT_GT(took, 5000);
	EXPECT_LT(took, 8000);
	daemon.resume();
}

TEST(AsyncDeadlines, ABusySocketThatDrainsInTimeGetsTheCallThrough)
{
	fake_endpoint daemon;
	async_handle h(daemon.address());
	daemon.set_default(answer_with("OK"));
	daemon.fill_queue();
	vorn_interface_set_renew_async(h.get(), async_handle::record, &h);
	std::thread resume([&] {
		// Halfway through the 5 s send window, so the first tries fail and a later one gets
		// through.
		std::this_thread::sleep_for(std::chrono::milliseconds(2500));
		daemon.resume();
	});
	ASSERT_TRUE(h.run_until_outcomes(1, std::chrono::seconds(15)));
	resume.join();
	EXPECT_EQ(h.outcomes[0].result, 0);
}

// Without an answer every call gives what its blocking function gives after
// its 10 s wait: those run side by side, one connection each.
TEST(AsyncDeadlines, NoAnswerGivesTheBlockingResults)
{
	const auto &cases = paired_cases();
	std::vector<outputs> want(cases.size());
	std::vector<std::unique_ptr<connection>> conns;
	std::vector<std::thread> threads;
	write_file(dump_file(), "a report that must not be read");
	// Every connection before the first thread: a thread reads its own
	// element while the vector would still grow (and move) otherwise.
	for (size_t i = 0; i < cases.size(); i++)
		conns.push_back(std::make_unique<connection>());
	for (size_t i = 0; i < cases.size(); i++)
		threads.emplace_back([&, i] { want[i] = cases[i].blocking(conns[i]->ctrl); });
	fake_endpoint daemon;
	async_handle h(daemon.address());
	vorn_async_set_reply_timeout_ms(h.get(), 100);
	std::vector<uint32_t> ids;
	for (const paired_case &c : cases)
		ids.push_back(c.async(h.get(), async_handle::record, &h));
	ASSERT_TRUE(h.run_until_outcomes(cases.size()));
	for (std::thread &t : threads)
		t.join();
	for (size_t i = 0; i < cases.size(); i++)
		EXPECT_EQ(outputs_of(cases[i], h.outcome(ids[i])), want[i]) << cases[i].name;
	unlink(dump_file().c_str());
}

// The lanes new calls may use: 1 to VORN_ASYNC_MAX_LANES, each carrying
// one call, so that the call after the last lane waits.
TEST(AsyncDeadlines, TheLaneCountBoundsTheCallsInFlight)
{
	auto daemon = std::make_unique<fake_endpoint>();
	async_handle h(daemon->address());
	for (int count : {0, -1, VORN_ASYNC_MAX_LANES + 1}) {
		EXPECT_EQ(vorn_async_set_lane_count(h.get(), count), -1) << count;
		EXPECT_EQ(errno, EINVAL);
	}
	daemon->set_default(no_answer());
	size_t sent = 0;
	for (int count : {4, 1, VORN_ASYNC_MAX_LANES}) {
		SCOPED_TRACE(count);
		async_handle local(daemon->address());
		if (count != 4) { // 4 is the default
			ASSERT_EQ(vorn_async_set_lane_count(local.get(), count), 0);
		}
		for (int i = 0; i <= count; i++)
			vorn_async_request(local.get(), "Q", 1, 64, async_handle::record, &local);
		// The daemon's queue may be shorter than the lanes: a busy socket is
		// tried again (in a second) from a dispatch.
		sent += static_cast<size_t>(count);
		bool all_sent = false;
		for (int tries = 0; tries < 50 && !all_sent; tries++) {
			local.dispatch();
			all_sent = daemon->wait_for(sent, std::chrono::milliseconds(100));
		}
		ASSERT_TRUE(all_sent);
		for (int tries = 0; tries < 15; tries++) {
			local.dispatch();
			ASSERT_FALSE(daemon->wait_for(sent + 1, std::chrono::milliseconds(100)));
		}
	}
}

} // namespace
