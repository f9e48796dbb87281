// vornd-sim as a real child process at a socket path of the test's choice,
// so that it can be killed outright and started again at the same path.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace vorn_reliability {

class daemon_process {
public:
	// Starts vornd-sim at path with extra flags and waits until it serves.
	daemon_process(std::string path, std::vector<std::string> flags = {});
	~daemon_process(); // SIGTERM and reaps a child still running
	daemon_process(const daemon_process &) = delete;
	daemon_process &operator=(const daemon_process &) = delete;

	const std::string &path() const { return path_; }
	// Ends the daemon with sig and reaps it: SIGKILL leaves its socket file
	// behind (the caller's to remove), SIGTERM lets it remove the file.
	void end(int sig);

private:
	std::string path_;
	pid_t pid_ = -1;
};

} // namespace vorn_reliability
