// SPDX-License-Identifier: MIT
// One exchange of "ECHO <token>", which the simulator answers with the token
// itself: the answer shows which command it belongs to.
#pragma once

#include "vorn_interface.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace vorn_test {

struct outcome {
	int rc;
	int err;            // errno as the exchange left it
	std::string answer; // the received bytes when rc is 0
};

inline outcome echo(vorn_interface_ctrl *ctrl, const std::string &token,
		    vorn_interface_msg_cb msg_cb = nullptr)
{
	const std::string cmd = "ECHO " + token;
	char reply[256];
	size_t len = sizeof reply;
	const int rc = vorn_interface_ctrl_request(ctrl, cmd.data(), cmd.size(), reply, &len, msg_cb);
	const int err = errno;
	return {rc, err, rc == 0 ? std::string(reply, len) : std::string()};
}

enum class verdict {
	matched,      // the answer is the token
	wrong_answer, // an answer, but not this command's
	busy,         // -1 with EAGAIN: the daemon's queue stayed full for the whole window
	failed,       // any other failure
};

// Allocation-free form for loops that run by the hundred thousand.
inline verdict echo_verdict(vorn_interface_ctrl *ctrl, const char *token, size_t token_len)
{
	char cmd[64] = "ECHO ";
	if (token_len > sizeof cmd - 5)
		return verdict::failed;
	std::memcpy(cmd + 5, token, token_len);
	char reply[64];
	size_t len = sizeof reply;
	const int rc = vorn_interface_ctrl_request(ctrl, cmd, 5 + token_len, reply, &len, nullptr);
	if (rc != 0)
		return rc == -1 && errno == EAGAIN ? verdict::busy : verdict::failed;
	return len == token_len && std::memcmp(reply, token, token_len) == 0 ? verdict::matched
									      : verdict::wrong_answer;
}

} // namespace vorn_test
