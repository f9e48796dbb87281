// Shared pieces of the control channel tests: a connection to a fake daemon
// and a few readings of the client socket files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "fake_endpoint.h"
#include "vorn_interface.h"

namespace vorn_test {

// The client socket files of this process that exist in /tmp right now.
std::set<std::string> client_socket_files();

// The client socket path of the given number in this process.
std::string client_socket_path(int number);

// True when path names a socket in the file system.
bool is_socket_file(const std::string &path);

struct exchange_result {
	int rc;
	size_t reply_len;   // as the exchange left it
	std::string reply;  // the first reply_len bytes when rc is 0
};

// One exchange with a reply buffer of the given capacity and no callback.
exchange_result exchange(vorn_interface_ctrl *ctrl, const std::string &cmd, size_t capacity);

// A connection opened to a fresh fake daemon for every test.
class connected : public ::testing::Test {
protected:
	void SetUp() override
	{
		ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
		ASSERT_NE(ctrl, nullptr);
	}
	void TearDown() override { vorn_interface_ctrl_close(ctrl); }

	fake_endpoint daemon;
	vorn_interface_ctrl *ctrl = nullptr;
};

using seconds_d = std::chrono::duration<double>;

inline seconds_d since(std::chrono::steady_clock::time_point start)
{
	return std::chrono::steady_clock::now() - start;
}

} // namespace vorn_test
