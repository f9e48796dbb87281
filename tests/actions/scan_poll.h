// Runs the result poll in a forked child, since what it prints goes to the
// process's standard output, against an endpoint served by this process.
#pragma once

#include "forked_child.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <string>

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

} // namespace vorn_test
