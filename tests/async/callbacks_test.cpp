// SPDX-License-Identifier: MIT
// What a callback may do with its own handle, as the header lists it:
// queue (with larger capacities too), cancel, close, attach, detach and
// dispatch again, while what it was given stays valid; and what comes after
// a close: nothing but the cancellations that the close delivers.
#include "async_handle.h"
#include "fake_endpoint.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>

namespace {

using namespace vorn_test;

// A callback of the test's own, given as a std::function.
struct hook {
	std::function<void(const vorn_async_result &)> on_result;
	std::function<void(const vorn_async_event &)> on_event;

	static void result(const vorn_async_result *r, void *self) { static_cast<hook *>(self)->on_result(*r); }
	static void event(const vorn_async_event *e, void *self) { static_cast<hook *>(self)->on_event(*e); }
};

void ignore(const vorn_async_result *, void *) {}

bool fd_open(int fd)
{
	return fcntl(fd, F_GETFD) >= 0;
}

// Dispatches a until done() holds (5 s at most).
bool dispatch_until(vorn_async *a, const std::function<bool()> &done)
{
	for (int i = 0; i < 500 && !done(); i++) {
		pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		poll(&pfd, 1, 10);
		if (vorn_async_dispatch(a) < 0)
			return false;
	}
	return done();
}

class AsyncCallbacks : public ::testing::Test {
protected:
	fake_endpoint daemon;
	async_handle h{daemon.address()};

	uint32_t request(const std::string &text, size_t capacity, vorn_async_cb cb, void *userdata)
	{
		return vorn_async_request(h.get(), text.data(), text.size(), capacity, cb, userdata);
	}
};

// Each larger capacity grows the receive buffer that the answer lies in.
TEST_F(AsyncCallbacks, AnAnswerStaysTheSameWhileItsCallbackQueuesLargerCapacities)
{
	const std::string answer = "ANSWER " + std::string(200, 'a');
	daemon.script(answer_with(answer));
	std::string seen_after;
	int ended = 0;
	hook k;
	k.on_result = [&](const vorn_async_result &r) {
		for (size_t capacity : {8192u, 16384u, 32768u, 65536u})
			EXPECT_NE(request("MORE", capacity, ignore, nullptr), 0u);
		seen_after.assign(r.answer, r.answer_len);
		ended++;
	};
	request("FIRST", 4096, hook::result, &k);
	ASSERT_TRUE(h.run_until([&] { return ended == 1; }));
	EXPECT_EQ(seen_after, answer);
}

// A dispatch from the callback receives the other call's answer: into a
// buffer of its own, not over the first answer.
TEST_F(AsyncCallbacks, AnAnswerStaysTheSameWhileItsCallbackDispatches)
{
	daemon.script(answer_with("FIRST ANSWER"));
	daemon.script(answer_with("SECOND"));
	std::string first_after, second;
	hook k2;
	k2.on_result = [&](const vorn_async_result &r) { second.assign(r.answer, r.answer_len); };
	hook k1;
	k1.on_result = [&](const vorn_async_result &r) {
		EXPECT_TRUE(dispatch_until(h.get(), [&] { return !second.empty(); }));
		first_after.assign(r.answer, r.answer_len);
	};
	request("ONE", 64, hook::result, &k1);
	ASSERT_TRUE(daemon.wait_for(1));
	request("TWO", 64, hook::result, &k2);
	ASSERT_TRUE(daemon.wait_for(2));
	ASSERT_TRUE(h.run_until([&] { return !first_after.empty(); }));
	EXPECT_EQ(first_after, "FIRST ANSWER");
	EXPECT_EQ(second, "SECOND");
}

// The entry point that ran the closing callback is the outermost call into
// the handle; the close is finished (its descriptor closed) when that
// returns, not before, and the other call hears its cancellation once.
TEST(AsyncCallbacksClose, ACloseFromACallbackFinishesWhenTheOutermostCallReturns)
{
	enum class via { dispatch, cancel, nested_dispatch };
	for (via v : {via::dispatch, via::cancel, via::nested_dispatch}) {
		SCOPED_TRACE(static_cast<int>(v));
		fake_endpoint daemon; // of its own: nothing left from the round before
		async_handle local(daemon.address());
		vorn_async *a = local.get();
		const int fd = vorn_async_get_fd(a);
		bool open_after_close = false;
		std::vector<int> results;
		hook closing;
		closing.on_result = [&](const vorn_async_result &r) {
			results.push_back(r.result);
			vorn_async_close(a);
			open_after_close = fd_open(fd);
			// An id is worth nothing once its callback has begun.
			EXPECT_EQ(vorn_async_cancel(a, r.id), -1);
		};
		hook other;
		other.on_result = [&](const vorn_async_result &r) { results.push_back(r.result); };
		hook outer; // runs the nested dispatch
		outer.on_result = [&](const vorn_async_result &) { dispatch_until(a, [&] { return !results.empty(); }); };

		// Answered in turn but for the other call, which waits.
		for (int i = v == via::cancel ? 0 : v == via::dispatch ? 1 : 2; i > 0; i--)
			daemon.script(answer_with("OK"));
		if (v == via::nested_dispatch)
			vorn_async_request(a, "OUTER", 5, 64, hook::result, &outer);
		const uint32_t id = vorn_async_request(a, "CLOSE", 5, 64, hook::result, &closing);
		vorn_async_request(a, "OTHER", 5, 64, hook::result, &other);
		if (v == via::cancel) {
			EXPECT_EQ(vorn_async_cancel(a, id), 0);
		} else {
			pollfd pfd = {fd, POLLIN, 0};
			while (results.empty() && poll(&pfd, 1, 5000) == 1)
				vorn_async_dispatch(a);
		}
		EXPECT_TRUE(open_after_close);
		EXPECT_FALSE(fd_open(fd));
		EXPECT_EQ(results, (std::vector<int>{v == via::cancel ? VORN_CANCELLED : 0, VORN_CANCELLED}));
		local.forget();
	}
}

// Events already read are not delivered once a callback closed the handle,
// nor are events or notices after a call's callback closed it.
TEST(AsyncCallbacksClose, NothingIsDeliveredAfterACloseFromACallback)
{
	for (bool from_event : {true, false}) {
		SCOPED_TRACE(from_event ? "from an event" : "from a call");
		fake_endpoint daemon; // of its own: nothing left from the round before
		async_handle local(daemon.address());
		vorn_async *a = local.get();
		int events = 0;
		bool attached = false, closed = false;
		std::vector<int> after_close;
		hook k;
		k.on_event = [&](const vorn_async_event &e) {
			if (closed)
				after_close.push_back(e.kind);
			attached = attached || e.kind == VORN_ASYNC_ATTACHED;
			if (e.kind != VORN_ASYNC_EVENT)
				return;
			events++;
			if (from_event) {
				vorn_async_close(a);
				closed = true;
			}
		};
		k.on_result = [&](const vorn_async_result &r) {
			if (closed)
				after_close.push_back(r.result);
			if (!from_event && r.result == 0) {
				vorn_async_close(a);
				closed = true;
			}
		};
		daemon.script(answer_with("OK\n"));
		ASSERT_EQ(vorn_async_attach(a, hook::event, &k), 0);
		ASSERT_TRUE(dispatch_until(a, [&] { return attached; }));
		for (int i = 0; i < 5; i++)
			daemon.send_to_last_client("<3>EVENT " + std::to_string(i));
		daemon.script(answer_with("OK"));
		vorn_async_request(a, "CALL", 4, 64, hook::result, &k);
		ASSERT_TRUE(daemon.wait_for(2));
		vorn_async_request(a, "WAITS", 5, 64, hook::result, &k); // cancelled by the close
		pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		while (!closed && poll(&pfd, 1, 5000) == 1)
			vorn_async_dispatch(a);
		ASSERT_TRUE(closed);
		if (from_event) {
			EXPECT_EQ(events, 1);
		}
		for (int kind : after_close)
			EXPECT_EQ(kind, VORN_CANCELLED) << "after the close";
		local.forget();
	}
}

} // namespace
