// SPDX-License-Identifier: MIT
// Thousands of opens and closes, successful and failed, leave no
// descriptor, no heap block and no client socket file behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "client_sockets.h"
#include "fake_endpoint.h"
#include "forked_child.h"
#include "process_traces.h"
#include "vorn_interface.h"

namespace {

using vorn_test::client_socket_files;
using vorn_test::open_descriptors;

constexpr int cycles = 2000;

// A daemon socket served by the test's own thread: the answer is queued at
// the client before the command goes out (an exchange takes a datagram
// that was already waiting), so no other thread allocates meanwhile.
struct inline_daemon {
	std::string path = vorn_test::unique_tmp_path("vorn_cycles_");
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);

	inline_daemon()
	{
		sockaddr_un addr = address(path.c_str());
		EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
	}
	~inline_daemon()
	{
		close(fd);
		unlink(path.c_str());
	}

	static sockaddr_un address(const char *p)
	{
		sockaddr_un a{};
		a.sun_family = AF_UNIX;
		strncpy(a.sun_path, p, sizeof a.sun_path - 1);
		return a;
	}

	// One open, one exchange, one close; true when all went as they should.
	bool cycle() const
	{
		vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(path.c_str());
		if (ctrl == nullptr)
			return false;
		sockaddr_un client{};
		socklen_t len = sizeof client;
		getsockname(vorn_interface_ctrl_get_fd(ctrl), reinterpret_cast<sockaddr *>(&client), &len);
		sendto(fd, "OK", 2, 0, reinterpret_cast<sockaddr *>(&client), len);
		char reply[8];
		size_t reply_len = sizeof reply;
		const bool answered =
			vorn_interface_ctrl_request(ctrl, "renew", 5, reply, &reply_len, nullptr) == 0 &&
			reply_len == 2;
		char cmd[8];
		const bool received = recv(fd, cmd, sizeof cmd, MSG_DONTWAIT) == 5;
		vorn_interface_ctrl_close(ctrl);
		return answered && received;
	}
};

bool failed_opens()
{
	char too_long[120];
	memset(too_long, 'p', sizeof too_long - 1);
	too_long[sizeof too_long - 1] = '\0';
	return vorn_interface_ctrl_open("/tmp/vorn_no_such_daemon_socket") == nullptr &&
	       vorn_interface_ctrl_open(too_long) == nullptr &&
	       vorn_interface_ctrl_open("@abstract:vorn_no_such_abstract_name") == nullptr;
}

TEST(OpenCloseCycles, LeaveNoDescriptorHeapBlockOrSocketFile)
{
	vorn_test::in_fresh_process([] {
		inline_daemon daemon;
		// Warm up whatever the C library sets up on first use.
		ASSERT_TRUE(daemon.cycle());
		ASSERT_TRUE(failed_opens());
		const size_t fds = open_descriptors();
		const auto heap = static_cast<long>(mallinfo2().uordblks);

		int bad = 0;
		for (int i = 0; i < cycles; i++)
			bad += !daemon.cycle() + !failed_opens();

		const long growth = static_cast<long>(mallinfo2().uordblks) - heap;
		EXPECT_EQ(bad, 0);
		// Freed blocks parked in the allocator's per-thread cache still count
		// as in use, a few kilobytes at most; one leaked block per cycle
		// (32 bytes or more each) would add at least 64 kB.
		EXPECT_LT(growth, cycles * 8);
		EXPECT_EQ(open_descriptors(), fds);
		EXPECT_EQ(client_socket_files().size(), 0u);
	});
}

} // namespace
