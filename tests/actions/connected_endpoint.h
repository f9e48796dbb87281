// A connection to a fake daemon endpoint, for tests that look at what a
// command put on the wire and what it made of the answer.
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

class connected_endpoint : public ::testing::Test {
protected:
	void SetUp() override
	{
		endpoint->set_default(answer_with("OK"));
		ctrl = vorn_interface_ctrl_open(endpoint->address().c_str());
		ASSERT_NE(ctrl, nullptr);
	}

	void TearDown() override { vorn_interface_ctrl_close(ctrl); }

	// The datagrams the calls so far sent. A marker exchange goes last, so
	// that whatever they sent has been received too (datagrams keep their
	// order).
	std::vector<std::string> sent_so_far()
	{
		static const char marker[] = "test-marker";
		char reply[16];
		size_t reply_len = sizeof reply;
		EXPECT_EQ(vorn_interface_ctrl_request(ctrl, marker, sizeof marker - 1, reply, &reply_len,
						      nullptr),
			  0);
		std::vector<std::string> got = endpoint->received();
		if (got.empty() || got.back() != marker) {
			ADD_FAILURE() << "the marker did not arrive last";
			return got;
		}
		got.pop_back();
		return got;
	}

	// The daemon's socket disappears: every later send fails at once.
	void daemon_gone() { endpoint.reset(); }

	std::unique_ptr<fake_endpoint> endpoint = std::make_unique<fake_endpoint>();
	vorn_interface_ctrl *ctrl = nullptr;
};

} // namespace vorn_test
