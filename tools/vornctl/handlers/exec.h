// SPDX-License-Identifier: MIT
// monitor --exec: a program run for each event, one at a time in arrival
// order, as a child that monitor does not wait for, so that the daemon's
// socket keeps being read while it runs. Events wait in memory meanwhile,
// up to a bound past which the oldest give way.
#pragma once

#include "vornctl.h"

#include "os/msec.h"

#include <sys/types.h>
#include <time.h>

namespace vornctl {

constexpr int exec_queue_bound = 1000; // events waiting for the program
constexpr int exec_slow_ms = 1000;     // a run this long is reported as slow

class exec_runner {
public:
	// false when the SIGCHLD pipe cannot be had.
	bool start(const char *program, bool json);
	// Runs the program for what still waits and waits for the last run,
	// unless stop_fd becomes readable first.
	void finish(int stop_fd);
	// Leaves a program still running alone; what still waits counts as
	// dropped. The counts go into r.
	void stop(result &r);

	// Queues the event ("<N>NAME ...") for the program.
	void offer(const char *datagram, size_t len);
	// Reaps a program that ended, reports one that is slow, starts the next.
	void service();
	// Readable when a child ended.
	int wake_fd() const;
	// The poll timeout until the next slow report is due; -1: none.
	int timeout_ms() const;

private:
	struct queued {
		char *bytes;
		size_t len;
	};
	void run(queued e);
	void reap();

	const char *program_ = nullptr;
	bool json_ = false;
	queued queue_[exec_queue_bound] = {};
	int head_ = 0, size_ = 0;
	bool dropping_ = false;

	pid_t child_ = 0;
	vorn::msec started_ = 0; // vorn::now_ms() when the child started
	char event_[64] = "";
	bool slow_reported_ = false;

	long runs_ = 0, failed_ = 0, slow_ = 0, dropped_ = 0;
};

} // namespace vornctl
