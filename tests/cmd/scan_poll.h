// SPDX-License-Identifier: MIT
// Runs the result poll in a forked child, since what it prints goes to the
// process's standard output, against an endpoint served by this process.
#pragma once

#include "forked_child.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/time.h>

namespace vorn_test {

inline const char poll_arg[] = "6";
inline const std::string poll_text = std::string("off_ch_scan_result ") + poll_arg;
inline const std::string waiting_line = "waiting for results\n";
inline const std::string got_line = "Got results\n";

// Signals every 20 ms in the child while it polls, when under_signals.
inline void start_signal_storm()
{
	struct sigaction sa = {};
	sa.sa_handler = [](int) {};
	sigaction(SIGALRM, &sa, nullptr);
	const itimerval every_20ms = {{0, 20000}, {0, 20000}};
	setitimer(ITIMER_REAL, &every_20ms, nullptr);
}

inline child_outcome poll_in_child(const fake_endpoint &endpoint, const char *arg = poll_arg,
				   bool under_signals = false)
{
	return run_forked([&] {
		if (under_signals)
			start_signal_storm();
		vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(endpoint.address().c_str());
		if (ctrl == nullptr)
			return 100;
		const int rc = vorn_interface_off_ch_scan_result(ctrl, arg);
		vorn_interface_ctrl_close(ctrl);
		return rc;
	});
}

inline std::string repeated_line(const std::string &line, int times)
{
	std::string text;
	for (int i = 0; i < times; i++)
		text += line;
	return text;
}

using namespace std::chrono_literals;

// A poll sequence that pauses between polls or ends in the reply wait, run
// in real time (scan_poll_slow_test.cpp) and on a clock the test controls
// (scan_poll_virtual_time_test.cpp).
struct poll_sequence {
	const char *name;
	std::vector<std::string> answers; // in order; then the default
	reaction afterwards;
	int result;
	int waiting_lines;
	size_t polls;
	// The pauses asked for, in order; the first is cut short by a signal
	// when under_signals (on the controlled clock).
	std::vector<std::chrono::milliseconds> pauses;
	// How long the sequence takes in real time.
	std::chrono::seconds at_least;
	std::chrono::seconds below;
	bool under_signals = false;
};

inline void PrintTo(const poll_sequence &c, std::ostream *os)
{
	*os << c.name;
}

inline const std::string waiting_answer = "WAITING\n";

inline std::vector<std::chrono::milliseconds> seconds_apart(size_t n)
{
	return std::vector<std::chrono::milliseconds>(n, 1000ms);
}

inline const poll_sequence poll_sequences[] = {
	{"WaitingTwiceThenResults", {waiting_answer, waiting_answer, "36 -92"}, no_answer(), VORN_OK, 2, 3,
	 seconds_apart(2), 2s, 20s},
	{"NulEndsTheWaitingAnswer", {std::string("WAITING\n\0junk", 13), "36 -92"}, no_answer(), VORN_OK, 1, 2,
	 seconds_apart(1), 1s, 20s},
	// A poll that kept the previous answer's length as its capacity would
	// see this second answer cut to "WAITING\n".
	{"FullCapacityOnEveryPoll", {waiting_answer, waiting_answer + "and more"}, no_answer(), VORN_OK, 1, 2,
	 seconds_apart(1), 1s, 20s},
	{"SilenceAtOnce", {}, no_answer(), VORN_NO_ANSWER, 0, 1, {}, 10s, 35s},
	{"SilenceAfterWaiting", {waiting_answer}, no_answer(), VORN_NO_ANSWER, 1, 2, seconds_apart(1), 11s, 40s},
	{"AlwaysWaiting", {}, answer_with(waiting_answer), VORN_NO_ANSWER, VORN_SCAN_MAX_POLLS, VORN_SCAN_MAX_POLLS,
	 seconds_apart(VORN_SCAN_MAX_POLLS), 60s, 150s},
	// Handled signals neither end a pause early nor fail a poll: a pause cut
	// short goes on for the rest of its second.
	{"WaitingUnderSignals", {waiting_answer, waiting_answer, waiting_answer, "36 -92"}, no_answer(), VORN_OK, 3,
	 4, {1000ms, 500ms, 1000ms, 1000ms}, 3s, 20s, true},
};

inline std::string poll_sequence_name(const ::testing::TestParamInfo<poll_sequence> &info)
{
	return info.param.name;
}

} // namespace vorn_test
