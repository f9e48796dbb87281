// Runs a piece of test code in a forked child, so that what it changes for
// the whole process (working directory, environment, standard output,
// children) stays there. The child's standard output and standard error go
// to files that the parent reads back.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_test {

struct child_outcome {
	pid_t pid = -1;
	int status = -1;  // raw wait status
	std::string out;  // everything written to standard output
	std::string err;  // everything written to standard error

	bool exited() const { return WIFEXITED(status); }
	// The int the body returned, for bodies that return a result code.
	int result() const { return static_cast<signed char>(WEXITSTATUS(status)); }
};

inline std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string fresh_capture_file()
{
	char path[] = "/tmp/vorn_capture_XXXXXX";
	const int fd = mkstemp(path);
	if (fd < 0)
		std::abort();
	close(fd);
	return path;
}

// body's result leaves the child as its exit status (its low 8 bits).
inline child_outcome run_forked(const std::function<int()> &body)
{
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
		const int rc = body();
		std::fflush(nullptr);
		_exit(rc & 0xff);
	}

	child_outcome outcome;
	outcome.pid = pid;
	if (pid > 0)
		waitpid(pid, &outcome.status, 0);
	outcome.out = read_file(out_path);
	outcome.err = read_file(err_path);
	unlink(out_path.c_str());
	unlink(err_path.c_str());
	return outcome;
}

} // namespace vorn_test
