// A connection to a fake daemon endpoint, for the command tests.
#pragma once

#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vorn_test {

struct connection {
	std::unique_ptr<fake_endpoint> daemon = std::make_unique<fake_endpoint>();
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon->address().c_str());

	connection() { EXPECT_NE(ctrl, nullptr); }
	~connection() { vorn_interface_ctrl_close(ctrl); }
	connection(const connection &) = delete;
	connection &operator=(const connection &) = delete;

	// The datagram the daemon received last; empty when none came.
	std::string last_sent() const
	{
		const auto all = daemon->received();
		return all.empty() ? std::string() : all.back();
	}

	// Removes the daemon's socket: every later send fails.
	void lose_daemon() { daemon.reset(); }
};

} // namespace vorn_test
