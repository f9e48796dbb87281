// SPDX-License-Identifier: MIT
// Starts a program in a child process (fork and exec, no shell) and
// collects how it ended: its exit status or signal and, when captured,
// everything it wrote. The one way the tests start other programs.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vorn_test {

struct launch {
	std::vector<std::string> argv;            // argv[0] is the program's path
	std::map<std::string, std::string> env;   // set in the child; an empty value unsets
	std::optional<std::string> input;         // standard input; none: /dev/null
	// Standard output and error on pipes the launcher reads; otherwise
	// standard output goes to /dev/null and standard error is the test's.
	bool capture = true;
};

struct finished {
	int exit_code = -1; // -1 when ended by a signal or not at all
	int signal = 0;     // the signal that ended it, 0 when it exited
	std::string out;    // empty unless captured
	std::string err;
};

class launched_program {
public:
	// Throws when the child cannot be created; a program that cannot be
	// executed ends with status 127.
	explicit launched_program(const launch &l);
	~launched_program(); // kills and reaps a child still running
	launched_program(const launched_program &) = delete;
	launched_program &operator=(const launched_program &) = delete;

	pid_t pid() const { return pid_; }
	// False once the child has ended (it is then reaped).
	bool running();
	// Reads standard error (or output) until it holds text or the time is
	// up; true when it does.
	bool wait_for_stderr(const std::string &text, std::chrono::milliseconds limit);
	bool wait_for_stdout(const std::string &text, std::chrono::milliseconds limit);
	// Standard error as read so far.
	const std::string &stderr_so_far() const { return err_text_; }
	// Closes the reading end of standard output, as a reader that goes away does.
	void close_stdout();
	// Sends sig to the child, when it still runs.
	void signal(int sig);
	// Collects the rest of the output and how the child ended; a child that
	// has not ended within limit is killed (SIGKILL shows in the result).
	finished finish(std::chrono::milliseconds limit);

private:
	bool read_some(int timeout_ms);
	bool wait_for(const std::string &text, const std::string &in, std::chrono::milliseconds limit);
	bool reaped(int options);
	pid_t pid_ = -1;
	int status_ = 0;
	int out_ = -1, err_ = -1;
	std::string out_text_, err_text_;
};

// Starts l and collects it within limit.
finished run_program(const launch &l, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Runs argv with a pseudo-terminal as its standard input, output and error,
// until it ends; out holds all the terminal got (line feeds as CR LF).
finished run_on_terminal(const std::vector<std::string> &argv);

} // namespace vorn_test
