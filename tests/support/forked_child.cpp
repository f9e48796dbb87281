// SPDX-License-Identifier: MIT
#include "forked_child.h"

#include "files.h"

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>

namespace vorn_test {

namespace {

// Runs a function in a forked child and brings back its result through this structure in shared
// memory and its output through two temporary files. The parent creates all three before the fork,
// waits for the child, then reads and removes them.
struct shared_result {
	bool completed;
	int code;
};

std::string fresh_capture_file()
{
	char path[] = "/tmp/vorn_capture_XXXXXX";
	const int fd = mkstemp(path);
	if (fd < 0)
		throw std::runtime_error("run_forked: no capture file");
	close(fd);
	return path;
}

} // namespace

child_outcome run_forked(const std::function<int()> &body)
{
	void *mem = mmap(nullptr, sizeof(shared_result), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
			 -1, 0);
	if (mem == MAP_FAILED)
		throw std::runtime_error("run_forked: no shared memory");
	// These starting values are what the parent reads when the child ends early or fork() fails.
	auto *shared = new (mem) shared_result{false, -1};
	const std::string out_path = fresh_capture_file();
	const std::string err_path = fresh_capture_file();
	// Nothing the test runner buffered may reach the child's captures.
	std::fflush(nullptr);

	const pid_t pid = fork();
	if (pid == 0) {
		const int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
		const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
		if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
			_exit(250);
		shared->code = body();
		std::fflush(nullptr);
		// Only after the flush, so that a completed run has its buffered output in the files.
		shared->completed = true;
		// Skips the exit handlers inherited from the test runner, which belong to the parent.
		_exit(0);
	}

	child_outcome outcome;
	outcome.pid = pid;
	if (pid > 0)
		waitpid(pid, nullptr, 0);
	outcome.completed = shared->completed;
	outcome.code = shared->code;
	outcome.out = read_file(out_path);
	outcome.err = read_file(err_path);
	unlink(out_path.c_str());
	unlink(err_path.c_str());
	munmap(mem, sizeof(shared_result));
	return outcome;
}

} // namespace vorn_test
