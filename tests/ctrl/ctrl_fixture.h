// SPDX-License-Identifier: MIT
// Shared pieces of the control channel tests: one exchange as a value, and
// the client socket files (client_sockets.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client_sockets.h"
#include "connection.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

namespace vorn_test {

struct exchange_result {
	int rc;
	size_t reply_len;   // as the exchange left it
	std::string reply;  // the first reply_len bytes when rc is 0
};

// One exchange with a reply buffer of the given capacity and no callback.
exchange_result exchange(vorn_interface_ctrl *ctrl, const std::string &cmd, size_t capacity);

using seconds_d = std::chrono::duration<double>;

inline seconds_d since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::steady_clock::now() - start;
}

} // namespace vorn_test
