// SPDX-License-Identifier: MIT
// vornd-sim as a real child process, serving in the background until it is
// ended or destroyed, so that tests can kill it outright and start another
// at the same path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "launcher.h"

namespace vorn_test {

class sim_process {
public:
	// Starts vornd-sim with extra flags at path and returns once it serves;
	// throws when it does not. Without a path, the socket is in a fresh
	// directory of mode 0700 that no other local user can enter; a
	// successor started at that path shares the directory.
	explicit sim_process(const std::vector<std::string> &flags = {}, std::string path = {});
	// SIGTERM, reaps, removes the socket file unless end() ran, and the
	// private directory once no simulator serves in it.
	~sim_process();
	sim_process(const sim_process &) = delete;
	sim_process &operator=(const sim_process &) = delete;

	const std::string &path() const { return path_; }
	pid_t pid() const; // -1 after end()
	// Ends the simulator with sig and reaps it: SIGKILL leaves its socket
	// file behind (the caller's to remove, or the next one's to replace),
	// SIGTERM lets it remove the file.
	void end(int sig);

private:
	void remove_directory();
	std::string dir_; // the private directory of the socket, or empty
	std::string path_;
	std::unique_ptr<launched_program> program_;
};

// Returns once program serves the datagram socket at address; throws when
// it ends first or does not within 20 s.
void wait_until_serving(launched_program &program, const std::string &address);

// The vornd-sim program these tests start.
std::string sim_program();

} // namespace vorn_test
