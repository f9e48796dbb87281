// SPDX-License-Identifier: MIT
// Interrupts one thread with a signal every couple of milliseconds, through
// a handler installed without SA_RESTART, so that every blocking call of
// that thread keeps failing with EINTR for as long as the storm lasts.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace vorn_test {

class signal_storm {
public:
	explicit signal_storm(std::chrono::microseconds every = std::chrono::microseconds(2000))
		: target_(pthread_self())
	{
		struct sigaction sa {};
		sa.sa_handler = count_signal;
		sigemptyset(&sa.sa_mask);
		sa.sa_flags = 0; // no SA_RESTART: interrupted calls fail with EINTR
		sigaction(SIGUSR1, &sa, nullptr);
		thread_ = std::thread([this, every] {
			while (!stop_.load()) {
				pthread_kill(target_, SIGUSR1);
				std::this_thread::sleep_for(every);
			}
		});
	}
	~signal_storm()
	{
		stop_.store(true);
		thread_.join();
		// The counting handler stays: a signal still on its way must not
		// meet the default action, which ends the process.
	}
	signal_storm(const signal_storm &) = delete;
	signal_storm &operator=(const signal_storm &) = delete;

	// Signals handled so far, by any storm of the process.
	static int handled() { return handled_.load(); }

private:
	static void count_signal(int) { handled_.fetch_add(1); }

	static inline std::atomic<int> handled_{0};
	pthread_t target_;
	std::atomic<bool> stop_{false};
	std::thread thread_;
};

} // namespace vorn_test
