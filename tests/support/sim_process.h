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
	// Starts vornd-sim with extra flags at path (a fresh path under /tmp
	// when empty) and returns once it serves; throws when it does not.
	explicit sim_process(const std::vector<std::string> &flags = {}, std::string path = {});
	~sim_process(); // SIGTERM, reaps, removes the socket file, unless end() ran
	sim_process(const sim_process &) = delete;
	sim_process &operator=(const sim_process &) = delete;

	const std::string &path() const { return path_; }
	pid_t pid() const; // -1 after end()
	// Ends the simulator with sig and reaps it: SIGKILL leaves its socket
	// file behind (the caller's to remove, or the next one's to replace),
	// SIGTERM lets it remove the file.
	void end(int sig);

private:
	std::string path_;
	std::unique_ptr<launched_program> program_;
};

// Returns once program serves the datagram socket at address; throws when
// it ends first or does not within 20 s.
void wait_until_serving(launched_program &program, const std::string &address);

// The vornd-sim program these tests start.
std::string sim_program();

} // namespace vorn_test
