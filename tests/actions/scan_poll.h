// Runs the result poll in a forked child, since what it prints goes to the
// process's standard output, against an endpoint served by this process.
#pragma once

#include "../os/forked_child.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <string>

namespace vorn_test {

inline const char poll_arg[] = "6";
inline const std::string poll_text = std::string("off_ch_scan_result ") + poll_arg;
inline const std::string waiting_line = "waiting for results\n";
inline const std::string got_line = "Got results\n";

inline child_outcome poll_in_child(const fake_endpoint &endpoint, const char *arg = poll_arg)
{
	return run_forked([&] {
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
