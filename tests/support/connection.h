// SPDX-License-Identifier: MIT
// A connection to a fresh fake daemon endpoint: as an object of a test's
// own, or as the fixture of a test suite.
#pragma once

#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vorn_test {

// A command call with its arguments bound, run on the given connection.
using command_call = std::function<int(vorn_interface_ctrl *)>;

struct connection {
	// Answers nothing unless scripted (see fake_endpoint.h).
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

	// The datagrams the calls so far sent. A marker exchange goes last, so
	// that whatever they sent has been received too (datagrams keep their
	// order); the daemon must answer it.
	std::vector<std::string> sent_so_far()
	{
		static const char marker[] = "test-marker";
		char reply[16];
		size_t reply_len = sizeof reply;
		EXPECT_EQ(vorn_interface_ctrl_request(ctrl, marker, sizeof marker - 1, reply, &reply_len,
						      nullptr),
			  0);
		std::vector<std::string> got = daemon->received();
		if (got.empty() || got.back() != marker) {
			ADD_FAILURE() << "the marker did not arrive last";
			return got;
		}
		got.pop_back();
		return got;
	}

	// Removes the daemon's socket: every later send fails at once.
	void lose_daemon() { daemon.reset(); }
};

// A connection for every test of a suite.
class connected : public ::testing::Test, public connection {
protected:
	void SetUp() override { ASSERT_NE(ctrl, nullptr); }
};

// The same, with a daemon that answers "OK" to whatever is not scripted.
class connected_ok : public connected {
protected:
	void SetUp() override
	{
		connected::SetUp();
		daemon->set_default(answer_with("OK"));
	}
};

} // namespace vorn_test
