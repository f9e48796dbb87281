// SPDX-License-Identifier: MIT
// Opens that meet a failing allocation, socket, mode switch or clean-up.
// Linked with --wrap=calloc, --wrap=unlink and --wrap=fcntl (and fcntl64, the
// name 32-bit targets call with 64-bit file offsets) so that the library's
// calls can be made to fail on purpose; every other caller passes through. Each case runs in a
// fresh process: they read the client socket counter and standard streams.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ctrl_fixture.h"
#include "fake_endpoint.h"
#include "forked_child.h"
#include "socket_address.h"
#include "vorn_interface.h"

namespace {

std::atomic<bool> fail_calloc{false};
std::atomic<int> failing_fcntl_cmd{-1};
std::atomic<bool> fail_unlink{false};

} // namespace

extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" int __real_fcntl(int fd, int cmd, ...);
extern "C" int __real_unlink(const char *path);
extern "C" void *__wrap_calloc(size_t n, size_t size);
extern "C" int __wrap_fcntl(int fd, int cmd, ...);
extern "C" int __wrap_fcntl64(int fd, int cmd, ...);
extern "C" int __wrap_unlink(const char *path);

extern "C" int __wrap_unlink(const char *path)
{
	if (fail_unlink) {
		errno = ENOENT;
		return -1;
	}
	return __real_unlink(path);
}

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
	if (fail_calloc.exchange(false)) {
		errno = ENOMEM;
		return nullptr;
	}
	return __real_calloc(n, size);
}

extern "C" int __wrap_fcntl(int fd, int cmd, ...)
{
	va_list ap;
	va_start(ap, cmd);
	const long arg = va_arg(ap, long);
	va_end(ap);
	if (cmd == failing_fcntl_cmd.load()) {
		errno = EINVAL;
		return -1;
	}
	return __real_fcntl(fd, cmd, arg);
}

extern "C" int __wrap_fcntl64(int fd, int cmd, ...) __attribute__((alias("__wrap_fcntl")));

namespace vorn_test {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

// After a failed open that did not get as far as a socket, the next one
// still gets number 1.
void expect_counter_untouched(fake_endpoint &daemon)
{
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
	ASSERT_NE(ctrl, nullptr);
	EXPECT_STREQ(ctrl->local.sun_path, client_socket_path(1).c_str());
	vorn_interface_ctrl_close(ctrl);
}

TEST(CtrlOpenFault, RecordAllocationFailurePrintsOneLineAndUsesNoNumber)
{
	in_fresh_process([] {
		fake_endpoint daemon;
		CaptureStdout();
		CaptureStderr();
		fail_calloc = true;
		EXPECT_EQ(vorn_interface_ctrl_open(daemon.address().c_str()), nullptr);
		EXPECT_EQ(GetCapturedStdout(), "vorn_interface_ctrl_open, alloc memory fail\n");
		EXPECT_EQ(GetCapturedStderr(), "");
		EXPECT_TRUE(client_socket_files().empty());
		expect_counter_untouched(daemon);
	});
}

TEST(CtrlOpenFault, SocketFailureUsesNoNumber)
{
	in_fresh_process([] {
		fake_endpoint daemon;
		rlimit saved;
		ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
		rlimit low = {64, saved.rlim_max};
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
		std::vector<int> hogs;
		for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
			hogs.push_back(fd);

		errno = 0;
		EXPECT_EQ(vorn_interface_ctrl_open(daemon.address().c_str()), nullptr);
		EXPECT_EQ(errno, EMFILE);

		for (const int fd : hogs)
			close(fd);
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
		EXPECT_TRUE(client_socket_files().empty());
		expect_counter_untouched(daemon);
	});
}

// The daemon's socket file is stale (ECONNREFUSED) and removing the client
// file fails too: the caller learns why the open failed, not why the
// clean-up did.
TEST(CtrlOpenFault, FailedCleanUpKeepsTheErrnoOfTheFailedCall)
{
	in_fresh_process([] {
		const std::string stale = unique_tmp_path("vorn_stale_");
		const int s = socket(AF_UNIX, SOCK_DGRAM, 0);
		ASSERT_GE(s, 0);
		const sockaddr_un addr = socket_address(stale);
		ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
		close(s);

		fail_unlink = true;
		errno = 0;
		EXPECT_EQ(vorn_interface_ctrl_open(stale.c_str()), nullptr);
		EXPECT_EQ(errno, ECONNREFUSED) << strerror(errno);
		fail_unlink = false;
		__real_unlink(client_socket_path(1).c_str());
		__real_unlink(stale.c_str());
	});
}

struct mode_switch_case {
	const char *name;
	int failing_cmd;
	std::string expected_stderr;
};

void PrintTo(const mode_switch_case &c, std::ostream *os)
{
	*os << c.name;
}

class CtrlOpenModeSwitch : public ::testing::TestWithParam<mode_switch_case> {};

TEST_P(CtrlOpenModeSwitch, FailureKeepsTheConnectionInBlockingMode)
{
	in_fresh_process([this] {
		const mode_switch_case &c = GetParam();
		fake_endpoint daemon;
		CaptureStdout();
		CaptureStderr();
		failing_fcntl_cmd = c.failing_cmd;
		vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(daemon.address().c_str());
		failing_fcntl_cmd = -1;
		EXPECT_EQ(GetCapturedStdout(), "");
		EXPECT_EQ(GetCapturedStderr(), c.expected_stderr);
		ASSERT_NE(ctrl, nullptr);
		EXPECT_EQ(fcntl(ctrl->s, F_GETFL) & O_NONBLOCK, 0);

		daemon.script(answer_with("still works"));
		const exchange_result r = exchange(ctrl, "CMD", 32);
		EXPECT_EQ(r.rc, 0);
		EXPECT_EQ(r.reply, "still works");
		vorn_interface_ctrl_close(ctrl);
	});
}

INSTANTIATE_TEST_SUITE_P(Cases, CtrlOpenModeSwitch,
	::testing::Values(mode_switch_case{"flags_unreadable_silently", F_GETFL, ""},
			  mode_switch_case{"flags_unwritable_reported", F_SETFL,
					   std::string("fcntl(ctrl->s, O_NONBLOCK): ") + strerror(EINVAL) + "\n"}),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorn_test
