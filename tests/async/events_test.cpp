// SPDX-License-Identifier: MIT
// Events on the handle's own socket, between and beside the answers.
#include "async_handle.h"
#include "fake_endpoint.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace vorn_test;

// A handle whose ATTACH the daemon took with the given answer.
class AsyncEvents : public ::testing::Test {
protected:
	fake_endpoint daemon;
	async_handle h{daemon.address()};

	void attach(const std::string &answer = "OK\n")
	{
		daemon.script(answer_with(answer));
		ASSERT_EQ(vorn_async_attach(h.get(), async_handle::record_event, &h), 0);
		ASSERT_TRUE(h.run_until([&] { return !h.events.empty(); }));
	}
};

TEST_F(AsyncEvents, AttachThenEventsBetweenAnswers)
{
	attach();
	EXPECT_EQ(vorn_async_attach(h.get(), async_handle::record_event, &h), -1);
	EXPECT_EQ(errno, EALREADY);
	EXPECT_EQ(h.notices(), std::vector<int>{VORN_ASYNC_ATTACHED});
	EXPECT_EQ(daemon.received(), std::vector<std::string>{"ATTACH"});

	// The events socket was the last to send: events go there, and a
	// command's answer comes on its own socket in the meantime.
	daemon.send_to_last_client("<3>FIRST");
	daemon.script(reaction{std::chrono::milliseconds(0), {}, std::string("OK")});
	vorn_interface_set_renew_async(h.get(), async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(1));
	EXPECT_EQ(h.outcomes[0].answer, "OK");
	ASSERT_TRUE(h.run_until([&] { return h.events.size() >= 2; }));
	EXPECT_EQ(h.events[1], std::make_pair(VORN_ASYNC_EVENT, std::string("<3>FIRST")));

	EXPECT_EQ(vorn_async_detach(h.get()), 0);
	EXPECT_TRUE(daemon.wait_for(3));
	EXPECT_EQ(daemon.received().back(), "DETACH");
	EXPECT_EQ(vorn_async_detach(h.get()), -1);
	EXPECT_EQ(errno, EINVAL);
}

TEST_F(AsyncEvents, AnEventThatFillsTheBufferGivesItsLastByteToTheNul)
{
	attach();
	daemon.send_to_last_client("<" + std::string(5000, 'e'));
	daemon.send_to_last_client("<" + std::string(4094, 'f'));
	ASSERT_TRUE(h.run_until([&] { return h.events.size() >= 3; }));
	EXPECT_EQ(h.events[1].second, "<" + std::string(4094, 'e'));
	EXPECT_EQ(h.events[2].second, "<" + std::string(4094, 'f'));
}

TEST_F(AsyncEvents, EventsOnACommandSocketAreNotAnswers)
{
	daemon.script(reaction{std::chrono::milliseconds(0), {"<3>A", "<3>B"}, std::string("xy")});
	vorn_interface_trigger_ch_scan_async(h.get(), "5g", async_handle::record, &h);
	ASSERT_TRUE(h.run_until_outcomes(1));
	EXPECT_EQ(h.outcomes[0].result, 2);
	EXPECT_EQ(h.outcomes[0].answer, "xy");
}

TEST_F(AsyncEvents, RefusedAttachIsReportedAsGone)
{
	attach("FAIL\n");
	EXPECT_EQ(h.notices(), std::vector<int>{VORN_ASYNC_DAEMON_GONE});
}

} // namespace
