// Poll sequences that pause between polls or end in the reply wait.
#include "scan_poll.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using vorn_test::child_outcome;
using vorn_test::fake_endpoint;
using vorn_test::reaction;

const std::string waiting = "WAITING\n";

struct poll_sequence {
	const char *name;
	std::vector<std::string> answers; // in order; then the default
	// Takes over once answers run out; with no_answer, one poll too many runs into the reply wait.
	reaction afterwards;
	int result;
	int waiting_lines;
	bool got_results;
	size_t polls;
	// One second for each waiting answer, plus 10 s when the last poll goes unanswered:
	// silence_after_waiting has one of each, hence 11 s.
	std::chrono::seconds at_least;
	std::chrono::seconds below;
	bool under_signals = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const poll_sequence &c, std::ostream *os)
{
	*os << c.name;
}

// A result of -2 covers both an unanswered poll and 60 polls that all heard WAITING; polls and
// waiting_lines tell the two apart.
const poll_sequence poll_sequences[] = {
	{"waiting_twice_then_results", {waiting, waiting, "36 -92"}, vorn_test::no_answer(), 0, 2, true, 3,
	 2s, 20s},
	{"nul_ends_the_waiting_answer", {"WAITING\n\0junk"s, "36 -92"}, vorn_test::no_answer(), 0, 1, true,
	 2, 1s, 20s},
	// A poll that kept the previous answer's length as its capacity would
	// see this second answer cut to "WAITING\n".
	{"full_capacity_on_every_poll", {waiting, waiting + "and more"}, vorn_test::no_answer(), 0, 1, true,
	 2, 1s, 20s},
	{"silence_at_once", {}, vorn_test::no_answer(), -2, 0, false, 1, 10s, 35s},
	{"silence_after_waiting", {waiting}, vorn_test::no_answer(), -2, 1, false, 2, 11s, 40s},
	{"always_waiting", {}, vorn_test::answer_with(waiting), -2, 60, false, 60, 60s, 150s},
	// Handled signals neither end a pause early nor fail a poll.
	{"waiting_under_signals", {waiting, waiting, waiting, "36 -92"}, vorn_test::no_answer(), 0, 3, true, 4,
	 3s, 20s, true},
};

class poll_sequence_test : public ::testing::TestWithParam<poll_sequence> {};

TEST_P(poll_sequence_test, PrintsPausesAndEnds)
{
	const poll_sequence &s = GetParam();
	fake_endpoint endpoint;
	for (const std::string &answer : s.answers)
		endpoint.script(vorn_test::answer_with(answer));
	endpoint.set_default(s.afterwards);

	const auto start = std::chrono::steady_clock::now();
	const child_outcome child = vorn_test::poll_in_child(endpoint, vorn_test::poll_arg, s.under_signals);
	const auto elapsed = std::chrono::steady_clock::now() - start;

	ASSERT_TRUE(child.exited());
	EXPECT_EQ(child.result(), s.result);
	// The whole output must match, so a sequence ending in -2 fails if it prints the results line.
	EXPECT_EQ(child.out, vorn_test::repeated_line(vorn_test::waiting_line, s.waiting_lines) +
				     (s.got_results ? vorn_test::got_line : ""));
	// Every poll sends the same text again, so a missing, extra or altered request shows up here.
	EXPECT_EQ(endpoint.received(), std::vector<std::string>(s.polls, vorn_test::poll_text));
	EXPECT_GE(elapsed, s.at_least);
	EXPECT_LT(elapsed, s.below);
}

// Row names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(sequences, poll_sequence_test, ::testing::ValuesIn(poll_sequences),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
