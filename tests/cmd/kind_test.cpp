// SPDX-License-Identifier: MIT
// How each command kind turns the daemon's answer into its result.
#include "connection.h"

#include <string>

namespace {

using vorn_test::answer_with;
using vorn_test::connection;

struct answer_case {
	std::string answer;
	int result;
};

// All cases run in order on one connection, so each call also meets whatever the one before it
// left behind. Being a template, it takes lambdas and plain interface functions alike.
template <typename Call>
void expect_results(Call call, const std::vector<answer_case> &cases)
{
	connection conn;
	for (const answer_case &c : cases) {
		SCOPED_TRACE("answer of " + std::to_string(c.answer.size()) + " bytes: " +
			     c.answer.substr(0, 20));
		// Queued before the call, which returns only once it has its answer or has failed.
		conn.daemon->script(answer_with(c.answer));
		EXPECT_EQ(call(conn.ctrl), c.result);
	}
}

// The match is case-sensitive and starts at the first byte, so "ok" and " OK" fail, while whatever
// follows "OK" is ignored.
TEST(CommandKind, AcknowledgedLooksAtTheFirstTwoBytesOnly)
{
	// Each short answer follows an "OK": a reply buffer left uncleared would
	// still hold that earlier "OK" at the same place on the stack.
	expect_results([](auto c) { return vorn_interface_trigger_map_wps(c, "wlan0"); },
		       {
			       {"OK", 0},
			       {"O", -1},
			       {"OK\n", 0},
			       {"", -1},
			       {"OK and then some", 0},
			       {"ok", -1},
			       {"OK" + std::string(30, 'z'), 0},
			       {"NO", -1},
			       {"KO", -1},
			       {" OK", -1},
		       });
}

TEST(CommandKind, StatusCommandTakesAnyAnswerAsSuccess)
{
	// Even "FAIL" counts as success here: the answer's arrival decides, not its text.
	expect_results(vorn_interface_set_renew, {{"FAIL", 0}, {"", 0}, {std::string(100, 'a'), 0}});
	expect_results([](auto c) { return vorn_interface_forceChSwitch(c, "a", "b", "c", "d"); },
		       {{"", 0}, {std::string(60, 'a'), 0}});
}

TEST(CommandKind, DeStatsTriggerIsZeroForAnyAnswer)
{
	expect_results([](auto c) { return vorn_interface_trigger_de_dump(c, "x"); },
		       {{"abc", 0}, {"", 0}, {std::string(5000, 'd'), 0}});
}

TEST(CommandKind, ScanAndPlanTriggersReturnTheAnswerLength)
{
	// The length is capped at 4096, so 5000 bytes also give 4096. The "abc" answer gives -3,
	// unlike its neighbours of two and four bytes, which give their plain length.
	const std::vector<answer_case> cases = {
		{"abc", -3},
		{"ab", 2},
		{"abcd", 4},
		{"", 0},
		{std::string(4096, 'l'), 4096},
		{std::string(5000, 'l'), 4096},
	};
	expect_results([](auto c) { return vorn_interface_trigger_ch_scan(c, "x"); }, cases);
	expect_results([](auto c) { return vorn_interface_trigger_ch_plan_R2(c, "x"); }, cases);
}

TEST(CommandKind, DroppedEventsDoNotCountAsAnswers)
{
	connection conn;
	// The messages starting with '<' arrive ahead of the answer. Were one taken for it, the result
	// would be 9 or 4 instead of the 2 of "xy".
	conn.daemon->script({std::chrono::milliseconds(0), {"<OK event", "<abc"}, std::string("xy")});
	EXPECT_EQ(vorn_interface_trigger_ch_scan(conn.ctrl, "x"), 2);
	// The real answer is empty, so the command must fail although an event containing "OK" came
	// first.
	conn.daemon->script({std::chrono::milliseconds(0), {"<OK"}, std::string("")});
	EXPECT_EQ(vorn_interface_trigger_map_wps(conn.ctrl, "x"), VORN_FAILED);
}

} // namespace
