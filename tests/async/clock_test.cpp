// SPDX-License-Identifier: MIT
// The handle's time limits on a clock the test moves: the library's
// monotonic clock is linked wrapped (see CMakeLists.txt), so a case steps
// it over pauses and waits and dispatches, instead of waiting them out.
// Datagrams still take real time to arrive: a case waits for them with the
// fake endpoint's and the handle's own waits.
#include "async_handle.h"
#include "fake_endpoint.h"
#include "socket_address.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

extern "C" int __real_clock_gettime(clockid_t id, struct timespec *ts);
extern "C" int __wrap_clock_gettime(clockid_t id, struct timespec *ts);

namespace {

std::atomic<long long> skew_ms{0};

} // namespace

extern "C" int __wrap_clock_gettime(clockid_t id, struct timespec *ts)
{
	const int rc = __real_clock_gettime(id, ts);
	if (rc == 0 && id == CLOCK_MONOTONIC) {
		const long long ns = ts->tv_nsec + (skew_ms.load() % 1000) * 1000000LL;
		ts->tv_sec += static_cast<time_t>(skew_ms.load() / 1000 + ns / 1000000000LL);
		ts->tv_nsec = static_cast<long>(ns % 1000000000LL);
	}
	return rc;
}

namespace {

using namespace vorn_test;

class AsyncClock : public ::testing::Test {
protected:
	fake_endpoint daemon;
	async_handle h{daemon.address()};

	~AsyncClock() override { skew_ms = 0; }

	// The clock moves on by ms, then the handle does what has come.
	void step(int ms)
	{
		skew_ms += ms;
		h.dispatch();
	}
	// Steps in whole seconds while done() does not hold (limit steps).
	bool step_seconds_until(const std::function<bool()> &done, int limit)
	{
		for (int i = 0; i < limit && !done(); i++) {
			step(1001);
			h.run_until(done, std::chrono::milliseconds(20));
		}
		return done();
	}
	size_t count_of(int kind) const
	{
		size_t n = 0;
		for (int k : h.notices())
			n += k == kind;
		return n;
	}
	void attach()
	{
		daemon.script(answer_with("OK\n"));
		ASSERT_EQ(vorn_async_attach(h.get(), async_handle::record_event, &h), 0);
		ASSERT_TRUE(h.run_until([&] { return count_of(VORN_ASYNC_ATTACHED) == 1; }));
	}
};

// As the blocking poll: polls used up while the daemon still answers that
// it waits mean that the scan did not finish. The result carries the last
// poll's own answer (a waiting answer may go on after a NUL).
TEST_F(AsyncClock, AScanPollThatRunsOutOfPollsEndsAsNoAnswerWithTheLastAnswer)
{
	const std::string waiting("WAITING\n\0poll", 13);
	daemon.set_default(answer_with(waiting));
	testing::internal::CaptureStdout();
	const uint32_t id = vorn_interface_off_ch_scan_result_async(h.get(), "wl1", async_handle::record, &h);
	ASSERT_TRUE(step_seconds_until([&] { return !h.outcomes.empty(); }, 2 * VORN_SCAN_MAX_POLLS));
	testing::internal::GetCapturedStdout();
	EXPECT_EQ(h.outcome(id).result, VORN_NO_ANSWER);
	EXPECT_EQ(h.outcome(id).polls, VORN_SCAN_MAX_POLLS);
	EXPECT_EQ(h.outcome(id).answer, waiting);
	EXPECT_EQ(daemon.received().size(), static_cast<size_t>(VORN_SCAN_MAX_POLLS));
}

// Refused or never answered, ATTACH after ATTACH: one notice for the loss.
TEST_F(AsyncClock, ADaemonThatKeepsRefusingOrIgnoringTheAttachIsReportedGoneOnce)
{
	for (const reaction &r : {answer_with("FAIL\n"), no_answer()}) {
		const bool refuses = r.answer.has_value();
		SCOPED_TRACE(refuses ? "refused" : "ignored");
		async_handle local(daemon.address());
		daemon.set_default(r);
		vorn_async_set_reply_timeout_ms(local.get(), 100);
		ASSERT_EQ(vorn_async_attach(local.get(), async_handle::record_event, &local), 0);
		for (size_t tries = 1; tries <= 4; tries++) {
			ASSERT_TRUE(daemon.wait_for(tries));
			if (!refuses) {
				skew_ms += 101; // its reply wait is over
				local.dispatch();
			}
			// The ATTACH has ended once the next try is a second away.
			ASSERT_TRUE(local.run_until([&] { return vorn_async_get_timeout_ms(local.get()) > 500; }));
			skew_ms += 1001;
			local.dispatch(); // the next try
		}
		EXPECT_EQ(local.notices(), std::vector<int>{VORN_ASYNC_DAEMON_GONE});
		EXPECT_EQ(vorn_async_gone_reason(local.get()),
			  refuses ? VORN_ASYNC_GONE_ATTACH_REFUSED : VORN_ASYNC_GONE_ATTACH_UNANSWERED);
		local.close();
		daemon.set_default(no_answer());
	}
}

// Same path, another file: the check between two seconds sees it.
TEST_F(AsyncClock, TheLivenessCheckNoticesASocketFileReplacedBetweenTwoChecks)
{
	attach();
	const std::string other = daemon.address() + ".new";
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	snprintf(addr.sun_path, sizeof addr.sun_path, "%s", other.c_str());
	ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
	step(1001);
	EXPECT_EQ(count_of(VORN_ASYNC_DAEMON_GONE), 0u);
	ASSERT_EQ(rename(other.c_str(), daemon.address().c_str()), 0);
	step(1001);
	EXPECT_EQ(count_of(VORN_ASYNC_DAEMON_GONE), 1u);
	EXPECT_EQ(vorn_async_gone_reason(h.get()), VORN_ASYNC_GONE_REPLACED);
	close(s);
}

// The reply wait counts from the send that went through, however long the
// socket was busy before it.
TEST_F(AsyncClock, ACallThatMetABusySocketGetsItsWholeReplyWaitFromTheSend)
{
	ASSERT_EQ(vorn_async_set_reply_timeout_ms(h.get(), 3000), 0);
	daemon.fill_queue();
	const uint32_t id = vorn_interface_set_renew_async(h.get(), async_handle::record, &h);
	step(1001);
	step(1001);
	daemon.resume();
	ASSERT_TRUE(daemon.wait_until_drained());
	step(1001); // the retry finds room: sent in this step
	ASSERT_TRUE(daemon.wait_for(1));
	ASSERT_EQ(daemon.received().size(), 1u);
	// The clock is the real one moved on by the steps, so a slow run
	// (valgrind) adds real milliseconds: the margins leave room for them,
	// far less than the 3 s a wait counted from the first try would lose.
	step(2500);
	EXPECT_TRUE(h.outcomes.empty()) << "ended " << h.outcomes.size();
	step(600);
	ASSERT_TRUE(h.run_until_outcomes(1));
	EXPECT_EQ(h.outcome(id).result, VORN_NO_ANSWER);
}

// Each call's own reply wait, in whatever order the deadlines come: the
// earliest ends first, a later one queued before it does not hold it.
TEST_F(AsyncClock, EachCallEndsByItsOwnReplyWait)
{
	const int waits[] = {5000, 100, 3000, 200};
	std::vector<uint32_t> ids;
	for (int ms : waits) {
		ids.push_back(vorn_async_request_timeout(h.get(), "Q", 1, 64, ms, async_handle::record, &h));
		ASSERT_NE(ids.back(), 0u);
	}
	ASSERT_TRUE(daemon.wait_for(4));
	std::vector<uint32_t> ended;
	for (int t : {101, 100, 2800, 2000}) {
		step(t);
		ASSERT_FALSE(h.outcomes.empty());
		ended.push_back(h.outcomes.back().id);
		EXPECT_EQ(h.outcomes.back().result, VORN_NO_ANSWER);
	}
	EXPECT_EQ(ended, (std::vector<uint32_t>{ids[1], ids[3], ids[2], ids[0]}));
	EXPECT_EQ(h.outcomes.size(), 4u);
	EXPECT_EQ(vorn_async_request_timeout(h.get(), "Q", 1, 64, 0, async_handle::record, &h), 0u);
	EXPECT_EQ(errno, EINVAL);
}

// ATTACH tries a busy socket again for the send window, as every command.
TEST_F(AsyncClock, TheAttachRetriesABusySocketForTheSendWindow)
{
	daemon.fill_queue();
	ASSERT_EQ(vorn_async_attach(h.get(), async_handle::record_event, &h), 0);
	step(1001);
	step(1001);
	EXPECT_TRUE(h.notices().empty());
	daemon.script(answer_with("OK\n"));
	daemon.resume();
	for (int s = 0; s < 3 && !h.run_until([&] { return !h.notices().empty(); }, std::chrono::milliseconds(200)); s++)
		step(1001);
	EXPECT_EQ(h.notices(), std::vector<int>{VORN_ASYNC_ATTACHED});

	// Busy for longer than the window: the ATTACH was never taken.
	async_handle local(daemon.address());
	daemon.fill_queue();
	ASSERT_EQ(vorn_async_attach(local.get(), async_handle::record_event, &local), 0) << strerror(errno);
	for (int s = 0; s < VORN_SEND_WINDOW_SEC; s++) {
		EXPECT_TRUE(local.notices().empty()) << s << " s";
		skew_ms += 1001;
		local.dispatch();
	}
	EXPECT_EQ(local.notices(), std::vector<int>{VORN_ASYNC_DAEMON_GONE});
	EXPECT_EQ(vorn_async_gone_reason(local.get()), VORN_ASYNC_GONE_ATTACH_UNANSWERED);
	daemon.resume();
}

// The socket file at the daemon's path now belongs to another user: a
// fresh command socket sends nothing to it, and the attached handle says
// so. Root hands the file over.
TEST_F(AsyncClock, ASocketFileOfAnotherOwnerIsRefusedAndReported)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "only root can give the socket file to another user";
	attach();
	daemon.set_default(no_answer());
	vorn_interface_set_renew_async(h.get(), async_handle::record, &h); // holds the open socket
	ASSERT_TRUE(daemon.wait_for(2));
	ASSERT_EQ(chown(daemon.address().c_str(), 4242, static_cast<gid_t>(-1)), 0);
	const uint32_t id = vorn_interface_set_dhcp_ctl_async(h.get(), async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(1));
	EXPECT_EQ(h.outcome(id).result, VORN_OTHER_OWNER);
	EXPECT_EQ(h.outcome(id).error, EPERM);
	step(1001);
	EXPECT_EQ(count_of(VORN_ASYNC_DAEMON_GONE), 1u);
	EXPECT_EQ(vorn_async_gone_reason(h.get()), VORN_ASYNC_GONE_OTHER_OWNER);
	step(1001); // not attached again to it
	step(1001);
	EXPECT_EQ(h.notices().size(), 2u);
	// Datagrams to one socket queue in the order sent: the test's own, sent
	// after those steps, is the next the daemon receives when no ATTACH went
	// ahead of it. Its socket takes an abstract name of the kernel's (the
	// endpoint drops datagrams from unnamed ones).
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_un self{};
	self.sun_family = AF_UNIX;
	ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr *>(&self), sizeof self.sun_family), 0);
	const sockaddr_un to = socket_address(daemon.address());
	ASSERT_EQ(sendto(s, "AFTER", 5, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 5);
	close(s);
	ASSERT_TRUE(daemon.wait_for(3));
	EXPECT_EQ(daemon.received().at(2), "AFTER");
}

} // namespace
