// SPDX-License-Identifier: MIT
// The commands of this area that send one datagram, each with arguments
// that pass its own checks, and the result each gives for a datagram the
// daemon never answers.
#pragma once

#include "connection.h"

namespace vorn_test {

struct sender {
	const char *name;
	command_call call;
	int unanswered_result;
};

// Named in test listings by its case name, not by its bytes.
inline void PrintTo(const sender &c, std::ostream *os)
{
	*os << c.name;
}

inline const char *const scan_args[] = {"36", "40"};

inline const sender senders[] = {
	{"set_bh_priority", [](vorn_interface_ctrl *c) { return vorn_interface_set_bh_priority(c, "1", "2", "3"); },
	 VORN_FAILED},
	{"off_ch_scan_req", [](vorn_interface_ctrl *c) { return vorn_interface_off_ch_scan_req(c, 2, scan_args); },
	 VORN_NO_ANSWER},
	{"off_ch_scan_req_noise",
	 [](vorn_interface_ctrl *c) { return vorn_interface_off_ch_scan_req_noise(c, 2, scan_args); }, VORN_NO_ANSWER},
	{"tx_higher_layer_data",
	 [](vorn_interface_ctrl *c) { return vorn_interface_tx_higher_layer_data(c, "x", "y", "2", "pq"); },
	 VORN_NO_ANSWER},
};

inline std::string sender_name(const ::testing::TestParamInfo<sender> &info)
{
	return info.param.name;
}

} // namespace vorn_test
