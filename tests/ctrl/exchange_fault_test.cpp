// SPDX-License-Identifier: MIT
// The exchange when its wait for the answer or its receive fails. Linked
// with --wrap=poll and --wrap=recv so that the library's calls on the
// connection's socket can be made to fail on purpose, one planned fault per
// call in turn; calls on other descriptors (the fake daemon's) and calls
// outside the exchange under test pass through.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>

#include "ctrl_fixture.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

namespace {

// The socket whose calls follow the plans; -1 outside the exchange under test.
std::atomic<int> watched_fd{-1};
std::mutex plan_mutex;
// One entry per call in turn: the errno to fail it with, or 0 to let it run.
std::deque<int> poll_plan;
std::deque<int> recv_plan;

int next_fault(std::deque<int> &plan)
{
	std::lock_guard lock(plan_mutex);
	if (plan.empty())
		return 0;
	const int err = plan.front();
	plan.pop_front();
	return err;
}

} // namespace

extern "C" int __real_poll(struct pollfd *fds, nfds_t nfds, int timeout);
extern "C" ssize_t __real_recv(int fd, void *buf, size_t len, int flags);
extern "C" int __wrap_poll(struct pollfd *fds, nfds_t nfds, int timeout);
extern "C" ssize_t __wrap_recv(int fd, void *buf, size_t len, int flags);

extern "C" int __wrap_poll(struct pollfd *fds, nfds_t nfds, int timeout)
{
	if (nfds == 1 && fds[0].fd == watched_fd.load()) {
		if (const int err = next_fault(poll_plan)) {
			errno = err;
			return -1;
		}
	}
	return __real_poll(fds, nfds, timeout);
}

extern "C" ssize_t __wrap_recv(int fd, void *buf, size_t len, int flags)
{
	if (fd == watched_fd.load()) {
		if (const int err = next_fault(recv_plan)) {
			errno = err;
			return -1;
		}
	}
	return __real_recv(fd, buf, len, flags);
}

namespace vorn_test {
namespace {

struct fault_case {
	const char *name;
	reaction daemon_does;
	std::vector<int> poll_faults;
	std::vector<int> recv_faults;
	int expected_rc;
	int expected_errno;          // for a failed exchange
	std::string expected_reply;  // for a successful one
};

void PrintTo(const fault_case &c, std::ostream *os)
{
	*os << c.name;
}

class ExchangeFault : public connected, public ::testing::WithParamInterface<fault_case> {
protected:
	void TearDown() override
	{
		watched_fd = -1;
		{
			std::lock_guard lock(plan_mutex);
			poll_plan.clear();
			recv_plan.clear();
		}
		connected::TearDown();
	}
};

TEST_P(ExchangeFault, FailureKeepsItsErrnoAndTheReplyLength)
{
	const fault_case &c = GetParam();
	daemon->script(c.daemon_does);
	{
		std::lock_guard lock(plan_mutex);
		poll_plan.assign(c.poll_faults.begin(), c.poll_faults.end());
		recv_plan.assign(c.recv_faults.begin(), c.recv_faults.end());
	}
	char reply[16];
	const size_t capacity = sizeof reply;
	size_t reply_len = capacity;

	watched_fd = ctrl->s;
	const int rc = vorn_interface_ctrl_request(ctrl, "CMD", 3, reply, &reply_len, nullptr);
	const int err = errno;
	watched_fd = -1;

	EXPECT_EQ(rc, c.expected_rc);
	if (c.expected_rc == 0) {
		ASSERT_EQ(reply_len, c.expected_reply.size());
		EXPECT_EQ(std::string(reply, reply_len), c.expected_reply);
	} else {
		EXPECT_EQ(err, c.expected_errno) << "expected " << strerror(c.expected_errno) << ", got "
						 << strerror(err);
		EXPECT_EQ(reply_len, capacity);
	}
	// A fault still planned was never injected: the case did not test what
	// it names.
	std::lock_guard lock(plan_mutex);
	EXPECT_TRUE(poll_plan.empty()) << poll_plan.size() << " planned wait fault(s) not reached";
	EXPECT_TRUE(recv_plan.empty()) << recv_plan.size() << " planned receive fault(s) not reached";
}

const reaction event_then_answer{0ms, {"<event"}, std::string("answer")};

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeFault,
	::testing::Values(
		fault_case{"wait_fails", answer_with("answer"), {ENOMEM}, {}, -1, ENOMEM, ""},
		fault_case{"wait_fails_after_interruptions", answer_with("answer"), {EINTR, EINTR, EINVAL}, {},
			   -1, EINVAL, ""},
		fault_case{"wait_fails_after_an_event", event_then_answer, {0, ENOMEM}, {}, -1, ENOMEM, ""},
		fault_case{"interrupted_wait_then_answer", answer_with("answer"), {EINTR}, {}, 0, 0, "answer"},
		fault_case{"interrupted_wait_after_an_event_then_answer", event_then_answer, {0, EINTR, EINTR},
			   {}, 0, 0, "answer"},
		fault_case{"receive_fails", answer_with("answer"), {}, {ECONNREFUSED}, -1, ECONNREFUSED, ""},
		fault_case{"receive_fails_after_an_event", event_then_answer, {}, {0, ENOBUFS}, -1, ENOBUFS,
			   ""},
		fault_case{"receive_fails_after_an_interrupted_wait", answer_with("answer"), {EINTR}, {ENOMEM},
			   -1, ENOMEM, ""}),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace vorn_test
