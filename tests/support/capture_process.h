// SPDX-License-Identifier: MIT
// `vornctl capture` as a child process between the tests' clients and a
// daemon, started on a fresh socket path and ended with a signal.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/types.h>

#include "launcher.h"

namespace vorn_test {

class capture_process {
public:
	// Starts the relay toward daemon with extra arguments after its own
	// (for example -w FILE) and vornctl's global options before the command
	// (--json), and returns once it serves; throws when not.
	capture_process(const std::string &daemon, const std::vector<std::string> &args,
			const std::vector<std::string> &global = {});
	~capture_process(); // SIGTERM and reaps, unless stop() ran
	capture_process(const capture_process &) = delete;
	capture_process &operator=(const capture_process &) = delete;

	const std::string &path() const { return path_; } // where clients send
	pid_t pid() const { return program_->pid(); }
	// The socket paths the relay has bound right now (from /proc).
	std::set<std::string> socket_files() const;
	// Whether it holds a client's datagram for a full daemon queue: its
	// epoll set then waits for room on a link (from /proc).
	bool holding() const;
	// Ends the relay with sig; how it ended and what it wrote.
	finished stop(int sig);

private:
	std::string path_;
	std::unique_ptr<launched_program> program_;
	bool stopped_ = false;
};

// The vornctl program these tests start.
std::string vornctl_program();

} // namespace vorn_test
