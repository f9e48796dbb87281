// SPDX-License-Identifier: MIT
// Events arriving before every answer on a connection that also runs
// commands: each answer is still the one scripted for its command, and the
// events are either dropped or handed to msg_cb whole and in order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_endpoint.h"
#include "vorn_interface.h"

namespace {

using vorn_test::fake_endpoint;
using vorn_test::reaction;

constexpr int exchanges = 400;
constexpr int events_per_answer = 8;

std::vector<std::string> events_seen;

void record_event(char *msg, size_t len)
{
	// The text must be NUL-terminated at len: strlen shows a misplaced NUL.
	events_seen.emplace_back(msg, strlen(msg));
	EXPECT_EQ(strlen(msg), len);
}

std::string event_text(int exchange, int k)
{
	return "<3>FLOOD " + std::to_string(exchange) + "." + std::to_string(k);
}

class EventFlood : public testing::TestWithParam<bool> {};

TEST_P(EventFlood, EveryAnswerMatchesItsCommand)
{
	const bool with_callback = GetParam();
	fake_endpoint daemon;
	for (int i = 0; i < exchanges; i++) {
		reaction r;
		for (int k = 0; k < events_per_answer; k++)
			r.events.push_back(event_text(i, k));
		r.answer = "answer " + std::to_string(i);
		daemon.script(std::move(r));
	}
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
	ASSERT_NE(ctrl, nullptr);
	events_seen.clear();

	for (int i = 0; i < exchanges; i++) {
		const std::string cmd = "cmd " + std::to_string(i);
		char reply[64];
		size_t len = sizeof reply;
		ASSERT_EQ(vorn_interface_ctrl_request(ctrl, cmd.data(), cmd.size(), reply, &len,
						      with_callback ? record_event : nullptr),
			  0);
		ASSERT_EQ(std::string(reply, len), "answer " + std::to_string(i));
	}

	std::vector<std::string> expected;
	if (with_callback)
		for (int i = 0; i < exchanges; i++)
			for (int k = 0; k < events_per_answer; k++)
				expected.push_back(event_text(i, k));
	EXPECT_EQ(events_seen, expected);
	// Nothing is left over for a later reader: the events were consumed.
	EXPECT_EQ(vorn_interface_ctrl_pending(ctrl), 0);
	EXPECT_EQ(daemon.received().size(), static_cast<size_t>(exchanges));
	vorn_interface_ctrl_close(ctrl);
}

INSTANTIATE_TEST_SUITE_P(Callback, EventFlood, testing::Bool(),
			 [](const auto &info) { return info.param ? "handed_to_msg_cb" : "dropped"; });

} // namespace
