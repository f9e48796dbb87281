// SPDX-License-Identifier: MIT
#include "ctrl_fixture.h"

#include <vector>

namespace vorn_test {

exchange_result exchange(vorn_interface_ctrl *ctrl, const std::string &cmd, size_t capacity)
{
	std::vector<char> reply(capacity + 1);
	size_t reply_len = capacity;
	const int rc =
		vorn_interface_ctrl_request(ctrl, cmd.data(), cmd.size(), reply.data(), &reply_len, nullptr);
	return {rc, reply_len, rc == 0 ? std::string(reply.data(), reply_len) : std::string()};
}

} // namespace vorn_test
