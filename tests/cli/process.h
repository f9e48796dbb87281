// Child processes for the command-line tests: vornctl runs to its end with
// its output captured.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "sim_process.h"

namespace vorn_cli_test {

struct finished {
	int exit_code = -1; // -1 when ended by a signal
	std::string out;
	std::string err;
};

// A started child with its standard output and error on pipes.
class child {
public:
	// env: variables set in the child ("" value: unset).
	child(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {});
	~child(); // kills a child still running
	child(const child &) = delete;
	child &operator=(const child &) = delete;

	pid_t pid() const { return pid_; }
	// Reads stderr (or stdout) until it holds text or the time is up; true when it does.
	bool wait_for_stderr(const std::string &text, std::chrono::milliseconds limit);
	bool wait_for_stdout(const std::string &text, std::chrono::milliseconds limit);
	// Closes the reading end of the child's stdout, as a reader that went away does.
	void close_stdout();
	// Collects the rest of the output and the exit status; the child is
	// killed when it has not ended within limit.
	finished finish(std::chrono::milliseconds limit);

private:
	bool read_some(int timeout_ms);
	bool wait_for(const std::string &wanted, const std::string &text, std::chrono::milliseconds limit);
	pid_t pid_ = -1;
	int out_ = -1, err_ = -1;
	std::string out_text_, err_text_;
};

finished run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env = {},
	     std::chrono::milliseconds limit = std::chrono::seconds(60));

// vornd-sim in the background (tests/support).
using vorn_test::sim_process;

// vornctl against the socket at path, with args after the global options.
finished vornctl(const std::string &path, const std::vector<std::string> &args,
		 std::chrono::milliseconds limit = std::chrono::seconds(60));

std::string vornctl_path();

} // namespace vorn_cli_test
