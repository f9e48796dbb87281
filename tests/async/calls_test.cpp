// SPDX-License-Identifier: MIT
// The life of an event-loop call: queued, sent, answered or cancelled,
// each callback exactly once, and never from inside the queueing call.
#include "async_handle.h"
#include "client_sockets.h"
#include "fake_endpoint.h"
#include "files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vorn_test;

// Pairs a fake daemon with an event-loop handle connected to it. The order of the members matters:
// h is built from the daemon's address, and being declared second it is destroyed first, while the
// endpoint still exists. Calls pass async_handle::record with &h, which collects their outcomes in
// h.outcomes.
class AsyncCalls : public ::testing::Test {
protected:
	std::unique_ptr<fake_endpoint> daemon = std::make_unique<fake_endpoint>();
	async_handle h{daemon->address()};

	uint32_t renew() { return vorn_interface_set_renew_async(h.get(), async_handle::record, &h); }
	// Sends text as a raw request; capacity limits how many bytes of the answer are kept.
	uint32_t echo(const std::string &text, size_t capacity = 64)
	{
		return vorn_async_request(h.get(), text.data(), text.size(), capacity, async_handle::record, &h);
	}
};

TEST_F(AsyncCalls, FdStaysTheSameAndIdsAreNeverZero)
{
	daemon->set_default(answer_with("OK"));
	const int fd = vorn_async_get_fd(h.get());
	EXPECT_GE(fd, 0);
	// With no call under way there is no deadline, and -1 tells poll to wait without limit.
	EXPECT_EQ(vorn_async_get_timeout_ms(h.get()), -1);
	// More calls than the four command sockets can carry at once, so some wait in the queue while
	// the descriptor has to stay the same.
	for (int i = 0; i < 20; i++)
		EXPECT_NE(renew(), 0u);
	ASSERT_TRUE(h.run_until_outcomes(20));
	EXPECT_EQ(vorn_async_get_fd(h.get()), fd);
	for (const async_outcome &o : h.outcomes)
		EXPECT_EQ(o.result, 0);
}

TEST_F(AsyncCalls, RequestGivesTheAnswerNulTerminatedAndCutToItsCapacity)
{
	daemon->script(answer_with("hello"));
	daemon->script(answer_with(std::string(100, 'z')));
	daemon->script(answer_with("FAIL no such thing\n"));
	const uint32_t a = echo("A");
	// Room for 10 bytes against an answer of 100, so ten 'z' arrive and the remainder is dropped.
	const uint32_t b = echo("B", 10);
	const uint32_t c = echo("C");
	ASSERT_TRUE(h.run_until_outcomes(3));
	EXPECT_EQ(h.outcome(a).answer, "hello");
	EXPECT_EQ(h.outcome(a).refused, 0);
	EXPECT_EQ(h.outcome(b).answer, std::string(10, 'z'));
	EXPECT_EQ(h.outcome(c).refused, 1);
	// An answer starting with FAIL sets refused, yet the raw request itself went through, so its
	// result stays 0.
	EXPECT_EQ(h.outcome(c).result, 0);
	EXPECT_EQ(daemon->received(), (std::vector<std::string>{"A", "B", "C"}));
}

// A command of VORN_ASYNC_MAX_COMMAND bytes and a reply capacity of
// VORN_ASYNC_MAX_REPLY are taken, one byte more of either is refused.
TEST_F(AsyncCalls, RefusesSizesOutOfRange)
{
	const std::string big(VORN_ASYNC_MAX_COMMAND + 1, 'x');
	struct row {
		size_t cmd_len, capacity;
		bool taken;
	};
	for (const row &r : {row{VORN_ASYNC_MAX_COMMAND + 1, 16, false}, row{VORN_ASYNC_MAX_COMMAND, 16, true},
			     row{1, VORN_ASYNC_MAX_REPLY + 1, false}, row{1, VORN_ASYNC_MAX_REPLY, true}}) {
		SCOPED_TRACE(testing::Message() << r.cmd_len << " bytes, capacity " << r.capacity);
		const uint32_t id = vorn_async_request(h.get(), big.data(), r.cmd_len, r.capacity, async_handle::record, &h);
		EXPECT_EQ(id != 0, r.taken);
		if (!r.taken) {
			EXPECT_EQ(errno, EINVAL);
		}
	}
	EXPECT_EQ(vorn_interface_get_client_db_async(h.get(), VORN_ASYNC_MAX_REPLY + 1, async_handle::record, &h), 0u);
	EXPECT_NE(vorn_interface_get_client_db_async(h.get(), VORN_ASYNC_MAX_REPLY, async_handle::record, &h), 0u);
	EXPECT_EQ(vorn_async_set_reply_timeout_ms(h.get(), 0), -1);
	EXPECT_EQ(vorn_async_set_reply_timeout_ms(h.get(), 1), 0);
}

TEST_F(AsyncCalls, AcknowledgedRefusalIsMarked)
{
	daemon->script(answer_with("NO"));
	daemon->script(answer_with("OK"));
	const uint32_t no = vorn_interface_trigger_map_wps_async(h.get(), "wl0", async_handle::record, &h);
	const uint32_t ok = vorn_interface_trigger_map_wps_async(h.get(), "wl0", async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(2));
	// Here the command judges its answer: "NO" gives -1 as well as the refused mark, unlike the
	// raw request, whose result stays 0 on a refusal.
	EXPECT_EQ(h.outcome(no).result, -1);
	EXPECT_EQ(h.outcome(no).refused, 1);
	EXPECT_EQ(h.outcome(ok).refused, 0);
}

TEST_F(AsyncCalls, CancelBeforeSendInFlightAndAfterTheAnswer)
{
	// Four sockets: the first four calls go out at once, the fifth waits.
	daemon->set_default(no_answer());
	uint32_t ids[5];
	for (uint32_t &id : ids)
		id = echo("x");
	// Once the daemon holds four requests, ids[0] to ids[3] are known to be in flight and ids[4]
	// still queued.
	ASSERT_TRUE(daemon->wait_for(4));

	EXPECT_EQ(vorn_async_cancel(h.get(), ids[4]), 0); // queued
	// No dispatch ran in between, so the callback was called from inside vorn_async_cancel.
	ASSERT_EQ(h.outcomes.size(), 1u);
	EXPECT_EQ(h.outcomes[0].result, VORN_CANCELLED);
	EXPECT_EQ(h.outcomes[0].error, ECANCELED);
	// In flight: the last one sent, whose socket the daemon answers next.
	EXPECT_EQ(vorn_async_cancel(h.get(), ids[3]), 0);
	EXPECT_EQ(h.outcomes.size(), 2u);
	// The id ended with the first cancel, so a second one finds nothing and must not run the
	// callback again.
	EXPECT_EQ(vorn_async_cancel(h.get(), ids[3]), -1);
	EXPECT_EQ(errno, ENOENT);

	// The cancelled call's socket is gone: its late answer reaches nothing.
	daemon->send_to_last_client("late");
	daemon->set_default(answer_with("fresh"));
	// Three sockets are still taken by unanswered calls, so this call depends on the place that
	// the cancelled one gave up.
	const uint32_t next = echo("next");
	ASSERT_TRUE(h.run_until([&] {
		for (const auto &o : h.outcomes)
			if (o.id == next)
				return true;
		return false;
	}));
	EXPECT_EQ(h.outcome(next).answer, "fresh");
	EXPECT_EQ(vorn_async_cancel(h.get(), next), -1); // after its answer
	EXPECT_EQ(vorn_async_cancel(h.get(), 0), -1);
	// Two cancelled calls and one answered. Neither the failed cancels nor the late message added
	// an outcome.
	EXPECT_EQ(h.outcomes.size(), 3u);
}

TEST_F(AsyncCalls, RefusedInputEndsAtTheNextDispatch)
{
	// The priority "7" is out of range, but the call still gets an id. The failure is delivered by
	// the callback during dispatch, so callers have a single place to handle errors.
	const uint32_t id = vorn_interface_set_bh_priority_async(h.get(), "7", "1", nullptr, async_handle::record, &h);
	EXPECT_NE(id, 0u);
	EXPECT_TRUE(h.outcomes.empty());
	// The outcome is already decided, so a timeout of 0 keeps the caller's poll from sleeping
	// before the dispatch that delivers it.
	EXPECT_EQ(vorn_async_get_timeout_ms(h.get()), 0);
	// Dispatch returns the number of callbacks it ran.
	EXPECT_EQ(h.dispatch(), 1);
	EXPECT_EQ(h.outcome(id).result, -1);
	EXPECT_TRUE(daemon->received().empty());
}

TEST_F(AsyncCalls, CloseCancelsEveryCallExactlyOnce)
{
	daemon->set_default(no_answer());
	for (int i = 0; i < 30; i++)
		renew();
	// Its failure is decided but not yet delivered, so closing reports it as cancelled too,
	// instead of -1. With the 30 renewals, some in flight and the others queued, that makes 31.
	vorn_interface_set_bh_priority_async(h.get(), "9", "9", nullptr, async_handle::record, &h);
	h.close();
	ASSERT_EQ(h.outcomes.size(), 31u);
	std::set<uint32_t> ids;
	for (const async_outcome &o : h.outcomes) {
		EXPECT_EQ(o.result, VORN_CANCELLED);
		ids.insert(o.id);
	}
	// A set drops duplicates, so 31 distinct ids in 31 outcomes mean that no call ended twice.
	EXPECT_EQ(ids.size(), 31u);
}

// Queues calls from inside a callback: queue_many runs when the first call ends and adds 1000
// more, each of which ends in count. The counters belong to the test, which has to keep the object
// alive until the last callback.
struct chain {
	async_handle *h;
	int queued = 0;
	int completed = 0;
	static void queue_many(const vorn_async_result *r, void *self)
	{
		auto *c = static_cast<chain *>(self);
		EXPECT_EQ(r->result, 0);
		for (int i = 0; i < 1000; i++)
			if (vorn_interface_get_role_async(c->h->get(), count, c) != 0)
				c->queued++;
	}
	static void count(const vorn_async_result *r, void *self)
	{
		auto *c = static_cast<chain *>(self);
		EXPECT_EQ(r->result, 0);
		EXPECT_EQ(r->role, 2);
		c->completed++;
	}
};

TEST_F(AsyncCalls, ThousandCallsQueuedFromOneCallback)
{
	// One byte serves both kinds of call: the renewal accepts it with result 0, and the role query
	// decodes it as role 2.
	daemon->set_default(answer_with("\x02"));
	chain c{&h};
	vorn_interface_set_renew_async(h.get(), chain::queue_many, &c);
	ASSERT_TRUE(h.run_until([&] { return c.completed == 1000; }));
	EXPECT_EQ(c.queued, 1000);
	// The first renewal plus the 1000 role queries.
	EXPECT_EQ(daemon->received().size(), 1001u);
}

// Closes the handle from inside one of its own callbacks, while dispatch is still running further
// up the stack.
struct closer {
	async_handle *h;
	int ran = 0;
	static void close_handle(const vorn_async_result *, void *self)
	{
		auto *c = static_cast<closer *>(self);
		c->ran++;
		vorn_async_close(c->h->get());
	}
};

// The event-loop status commands read the daemon's whole answer: a
// refusal's reason is not cut at the blocking call's 29 bytes.
TEST_F(AsyncCalls, AStatusCommandGetsTheWholeRefusal)
{
	const std::string refusal = "FAIL rssith: " + std::string(300, 'r');
	daemon->script(answer_with(refusal));
	const uint32_t id = vorn_interface_set_rssi_thresh_async(h.get(), "5", async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(1));
	EXPECT_EQ(h.outcome(id).result, 0);
	EXPECT_EQ(h.outcome(id).refused, 1);
	EXPECT_EQ(h.outcome(id).answer, refusal);
}

// A tool line cancelled while it runs: its child is still reaped once it
// ends, so that no zombie is left behind.
TEST_F(AsyncCalls, ACancelledToolLineStillReapsItsChild)
{
	const std::string dir = make_tmp_dir("vorn_tool_");
	write_file(dir + "/kelbctrl", "#!/bin/sh\nexec /bin/sleep 0.3\n");
	ASSERT_EQ(chmod((dir + "/kelbctrl").c_str(), 0700), 0);
	const std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
	setenv("PATH", dir.c_str(), 1);
	const uint32_t id = vorn_interface_bh_reset_default_async(h.get(), async_handle::record, &h);
	setenv("PATH", path.c_str(), 1);
	const std::string children = read_file("/proc/self/task/" + std::to_string(gettid()) + "/children");
	const std::string proc = "/proc/" + std::to_string(atoi(children.c_str()));
	ASSERT_FALSE(children.empty());
	ASSERT_EQ(vorn_async_cancel(h.get(), id), 0);
	EXPECT_EQ(h.outcome(id).result, VORN_CANCELLED);
	EXPECT_TRUE(h.run_until([&] { return access(proc.c_str(), F_OK) != 0; }, std::chrono::seconds(10)))
		<< proc << " is still there: " << read_file(proc + "/stat");
	unlink((dir + "/kelbctrl").c_str());
	rmdir(dir.c_str());
}

TEST_F(AsyncCalls, CloseFromACallbackEndsTheOthersAndReturns)
{
	daemon->script(answer_with("OK"));
	closer c{&h};
	vorn_interface_set_renew_async(h.get(), closer::close_handle, &c);
	renew();
	renew();
	ASSERT_TRUE(daemon->wait_for(1));
	vorn_async *a = h.get();
	int ran = 0;
	// Stops as soon as the closing callback has run, because a is closed from then on and must be
	// neither polled nor dispatched again.
	while (c.ran == 0) {
		pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		poll(&pfd, 1, 5000);
		ran += vorn_async_dispatch(a);
	}
	// One callback that closed the handle and two cancelled by it; those run within the close
	// still count in what dispatch returns.
	EXPECT_EQ(ran, 3);
	EXPECT_EQ(h.outcomes.size(), 2u);
	for (const async_outcome &o : h.outcomes)
		EXPECT_EQ(o.result, VORN_CANCELLED);
	// The wrapper still holds the pointer and has to drop it, or it would close the handle a
	// second time.
	h.forget(); // closed by the callback
}

} // namespace

namespace {

using namespace vorn_test;

// The descriptors this process has open now.
std::set<int> descriptors()
{
	std::set<int> fds;
	DIR *dir = opendir("/proc/self/fd");
	while (dirent *e = readdir(dir))
		if (e->d_name[0] != '.')
			fds.insert(atoi(e->d_name));
	// Reading the directory needs a descriptor of its own, which is listed too. Taking it out lets
	// two snapshots compare equal.
	fds.erase(dirfd(dir));
	closedir(dir);
	return fds;
}

TEST(AsyncHandle, EveryDescriptorIsCloseOnExecAndNoneOutlivesClose)
{
	fake_endpoint daemon;
	daemon.set_default(no_answer());
	daemon.script(answer_with("OK\n"));
	const std::set<int> before = descriptors();
	const std::set<std::string> files_before = client_socket_files();
	{
		async_handle h(daemon.address());
		ASSERT_EQ(vorn_async_attach(h.get(), async_handle::record_event, &h), 0);
		for (int i = 0; i < 6; i++)
			vorn_interface_set_renew_async(h.get(), async_handle::record, &h);
		vorn_interface_bh_reset_default_async(h.get(), async_handle::record, &h);
		ASSERT_TRUE(daemon.wait_for(5));
		std::set<int> opened;
		for (int fd : descriptors())
			if (before.count(fd) == 0)
				opened.insert(fd);
		// epoll, timer, four command sockets, the events socket and its probe
		EXPECT_GE(opened.size(), 8u);
		for (int fd : opened)
			EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
		// The handle's five client sockets, numbered from 1 in this fresh
		// process (a stale file a dead process of the same pid left at one
		// of those names is taken over, as every open does).
		for (int n = 1; n <= 5; n++)
			EXPECT_TRUE(client_socket_files().count(client_socket_path(n))) << n;
	}
	EXPECT_EQ(descriptors(), before);
	for (const std::string &file : client_socket_files())
		EXPECT_TRUE(files_before.count(file)) << file << " outlives the handle";
	for (int n = 1; n <= 5; n++)
		EXPECT_FALSE(client_socket_files().count(client_socket_path(n))) << n;
}

} // namespace
