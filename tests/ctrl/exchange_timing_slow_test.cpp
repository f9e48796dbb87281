// SPDX-License-Identifier: MIT
// The exchange's time limits, run in real time: the 10-second reply wait and
// its restarts, and the 5-second send retry window on a busy daemon socket.
// Linked with --wrap=send so that every send try of the library is seen,
// including those that fail on a full queue and never reach the daemon->
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include "ctrl_fixture.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

namespace {

std::atomic<int> watched_fd{-1};
std::mutex sends_mutex;
std::vector<std::chrono::steady_clock::time_point> send_times;

} // namespace

extern "C" ssize_t __real_send(int fd, const void *buf, size_t len, int flags);
extern "C" ssize_t __wrap_send(int fd, const void *buf, size_t len, int flags);

extern "C" ssize_t __wrap_send(int fd, const void *buf, size_t len, int flags)
{
	if (fd == watched_fd.load()) {
		std::lock_guard lock(sends_mutex);
		send_times.push_back(std::chrono::steady_clock::now());
	}
	return __real_send(fd, buf, len, flags);
}

namespace vorn_test {
namespace {

using steady = std::chrono::steady_clock;

// Upper bounds leave room for a loaded machine running sanitizers.
constexpr double slack_s = 5.0;

void ignore_signal(int) {}

// Interrupts the test thread with SIGUSR1 (a handler that does nothing, so
// that only the interruption shows) at the given times after construction.
class interrupter {
public:
	explicit interrupter(std::vector<std::chrono::milliseconds> at) : target_(pthread_self())
	{
		struct sigaction sa {};
		sa.sa_handler = ignore_signal;
		sigemptyset(&sa.sa_mask);
		sigaction(SIGUSR1, &sa, &saved_);
		thread_ = std::thread([this, at] {
			const auto start = steady::now();
			for (auto t : at) {
				std::unique_lock lock(mutex_);
				if (stop_cv_.wait_until(lock, start + t, [this] { return stop_; }))
					return;
				pthread_kill(target_, SIGUSR1);
				sent_++;
			}
		});
	}
	~interrupter()
	{
		{
			std::lock_guard lock(mutex_);
			stop_ = true;
		}
		stop_cv_.notify_all();
		thread_.join();
		sigaction(SIGUSR1, &saved_, nullptr);
	}
	int sent() const { return sent_.load(); }

private:
	pthread_t target_;
	struct sigaction saved_ {};
	std::mutex mutex_;
	std::condition_variable stop_cv_;
	bool stop_ = false;
	std::atomic<int> sent_{0};
	std::thread thread_;
};

std::vector<std::chrono::milliseconds> every(std::chrono::milliseconds step, std::chrono::milliseconds until)
{
	std::vector<std::chrono::milliseconds> at;
	for (auto t = step; t < until; t += step)
		at.push_back(t);
	return at;
}

class TimedExchange : public connected {
protected:
	void SetUp() override
	{
		connected::SetUp();
		std::lock_guard lock(sends_mutex);
		send_times.clear();
		watched_fd = ctrl->s;
	}
	void TearDown() override
	{
		watched_fd = -1;
		connected::TearDown();
	}

	std::vector<steady::time_point> sends()
	{
		std::lock_guard lock(sends_mutex);
		return send_times;
	}

	// Runs one exchange that the daemon does not answer and checks that it
	// ends with -2 no sooner than min_s and leaves the reply length alone.
	void expect_no_answer_after(double min_s)
	{
		char reply[32];
		size_t reply_len = sizeof reply;
		const auto start = steady::now();
		EXPECT_EQ(vorn_interface_ctrl_request(ctrl, "CMD", 3, reply, &reply_len, nullptr), VORN_NO_ANSWER);
		const double took = since(start).count();
		EXPECT_GE(took, min_s);
		EXPECT_LT(took, min_s + slack_s);
		EXPECT_EQ(reply_len, sizeof reply);
	}
};

TEST_F(TimedExchange, NoAnswerGivesMinus2After10sAndTheLateAnswerGoesToTheNext)
{
	expect_no_answer_after(10.0);

	daemon->send_to_last_client("late answer");
	const auto start = steady::now();
	const exchange_result r = exchange(ctrl, "NEXT", 32);
	EXPECT_EQ(r.rc, 0);
	EXPECT_EQ(r.reply, "late answer");
	EXPECT_LT(since(start).count(), 2.0);
}

TEST_F(TimedExchange, AnEventRestartsTheWaitWithAFull10s)
{
	daemon->script(reaction{6000ms, {"<event"}, std::nullopt});
	expect_no_answer_after(16.0);
}

TEST_F(TimedExchange, ASignalRestartsTheWaitWithAFull10s)
{
	interrupter signals({6000ms});
	expect_no_answer_after(16.0);
	EXPECT_EQ(signals.sent(), 1);
}

TEST_F(TimedExchange, AttachWithoutAnswerGivesMinus2)
{
	const auto start = steady::now();
	EXPECT_EQ(vorn_interface_ctrl_attach(ctrl), VORN_NO_ANSWER);
	EXPECT_GE(since(start).count(), 10.0);
	EXPECT_LT(since(start).count(), 10.0 + slack_s);
}

class BusyDaemon : public TimedExchange, public ::testing::WithParamInterface<bool> {};

TEST_P(BusyDaemon, SixSendsASecondApartThenMinus1)
{
	const bool with_signals = GetParam();
	daemon->fill_queue();
	// Signals during the pauses between tries must not shorten them.
	std::optional<interrupter> signals;
	if (with_signals)
		signals.emplace(every(250ms, 6000ms));

	char reply[8];
	size_t reply_len = sizeof reply;
	const int rc = vorn_interface_ctrl_request(ctrl, "CMD", 3, reply, &reply_len, nullptr);
	const int err = errno;
	const auto end = steady::now();
	signals.reset();

	EXPECT_EQ(rc, VORN_FAILED);
	EXPECT_EQ(err, EAGAIN);
	EXPECT_EQ(reply_len, sizeof reply);
	const auto tries = sends();
	ASSERT_EQ(tries.size(), 6u);
	for (size_t i = 1; i < tries.size(); i++)
		EXPECT_GE(seconds_d(tries[i] - tries[i - 1]).count(), 1.0) << "between tries " << i;
	const double window = seconds_d(end - tries.front()).count();
	EXPECT_GE(window, 5.0);
	EXPECT_LT(window, 5.0 + slack_s);
	EXPECT_LT(seconds_d(end - tries.back()).count(), 0.5) << "gives up without another pause";
}

INSTANTIATE_TEST_SUITE_P(Cases, BusyDaemon, ::testing::Bool(),
			 [](const auto &info) { return info.param ? "signals_during_pauses" : "quiet"; });

TEST_F(TimedExchange, ADaemonThatDrainsItsQueueWithinTheWindowGetsTheCommandOnce)
{
	daemon->fill_queue();
	daemon->script(answer_with("OK"));
	std::thread drain([this] {
		std::this_thread::sleep_for(2500ms);
		daemon->resume();
	});

	const auto start = steady::now();
	const exchange_result r = exchange(ctrl, "CMD", 8);
	const double took = since(start).count();
	drain.join();

	EXPECT_EQ(r.rc, 0);
	EXPECT_EQ(r.reply, "OK");
	EXPECT_GE(took, 2.5);
	EXPECT_LT(took, 2.5 + slack_s);
	EXPECT_EQ(daemon->received(), std::vector<std::string>{"CMD"});
}

} // namespace
} // namespace vorn_test
