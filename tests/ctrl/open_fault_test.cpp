// Opens that meet a failing allocation, socket or mode switch. Linked with
// --wrap=calloc and --wrap=fcntl (and fcntl64, the name 32-bit targets call
// with 64-bit file offsets) so that the library's calls can be made to fail
// on purpose; every other caller passes through. Each case runs in a
// fresh process: they read the client socket counter and standard streams.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ctrl_fixture.h"
#include "fake_endpoint.h"
#include "fresh_process.h"
#include "vorn_interface.h"

namespace {

std::atomic<bool> fail_calloc{false};
std::atomic<int> failing_fcntl_cmd{-1};

} // namespace

extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" int __real_fcntl(int fd, int cmd, ...);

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

TEST(ctrl_open_fault, record_allocation_failure_prints_one_line_and_uses_no_number)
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

TEST(ctrl_open_fault, socket_failure_uses_no_number)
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

struct mode_switch_case {
	const char *name;
	int failing_cmd;
	std::string expected_stderr;
};

void PrintTo(const mode_switch_case &c, std::ostream *os)
{
	*os << c.name;
}

class ctrl_open_mode_switch : public ::testing::TestWithParam<mode_switch_case> {};

TEST_P(ctrl_open_mode_switch, failure_keeps_the_connection_in_blocking_mode)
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

INSTANTIATE_TEST_SUITE_P(
	cases, ctrl_open_mode_switch,
	::testing::Values(mode_switch_case{"flags_unreadable_silently", F_GETFL, ""},
			  mode_switch_case{"flags_unwritable_reported", F_SETFL,
					   std::string("fcntl(ctrl->s, O_NONBLOCK): ") + strerror(EINVAL) + "\n"}),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorn_test
