/*
 * Starts a program by fork and execv with its stdout and stderr on pipes, and gathers both into
 * strings. A child object owns the process and the two reading ends. The wait functions and finish
 * all pull data through read_some, which watches both pipes whichever text is awaited, so that a
 * full pipe does not hold the program up. finish also reaps the process, and run joins start and
 * finish in one call.
 */
#include "process.h"

#include "fake_endpoint.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_cli_test {

namespace {

using clock_type = std::chrono::steady_clock;

[[noreturn]] void exec_child(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env)
{
	for (const auto &[key, value] : env) {
		if (value.empty())
			unsetenv(key.c_str());
		else
			setenv(key.c_str(), value.c_str(), 1);
	}
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);
	execv(args[0], args.data());
	// Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
	// the parent, which exit would run and flush again.
	_exit(127);
}

int exit_code_of(int status)
{
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

child::child(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env)
{
	int out[2], err[2];
	if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)
		throw std::runtime_error("pipe");
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("fork");
	if (pid_ == 0) {
		dup2(out[1], STDOUT_FILENO);
		dup2(err[1], STDERR_FILENO);
		exec_child(argv, env);
	}
	// With a writing end still open in the parent, read would never report end of file and finish
	// would run into its limit.
	close(out[1]);
	close(err[1]);
	out_ = out[0];
	err_ = err[0];
}

child::~child()
{
	if (pid_ > 0) {
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
	}
	if (out_ >= 0)
		close(out_);
	if (err_ >= 0)
		close(err_);
}

// One poll on the open pipes; false once both are at their end.
bool child::read_some(int timeout_ms)
{
	pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
	std::string *texts[2] = {&out_text_, &err_text_};
	int *ends[2] = {&out_, &err_};
	if (out_ < 0 && err_ < 0)
		return false;
	if (poll(fds, 2, timeout_ms) < 0)
		return errno == EINTR;
	for (int i = 0; i < 2; ++i) {
		// poll leaves revents at 0 for a negative descriptor, so a pipe already closed is passed
		// over.
		if (fds[i].revents == 0 || *ends[i] < 0)
			continue;
		char buf[4096];
		const ssize_t n = read(*ends[i], buf, sizeof buf);
		if (n > 0) {
			texts[i]->append(buf, static_cast<size_t>(n));
		} else {
			close(*ends[i]);
			*ends[i] = -1;
		}
	}
	return true;
}

// in refers to a text member that read_some appends to, so each search sees the new output.
// Nothing is consumed: text found once is found again at once.
bool child::wait_for(const std::string &text, const std::string &in, std::chrono::milliseconds limit)
{
	const auto deadline = clock_type::now() + limit;
	while (in.find(text) == std::string::npos) {
		if (clock_type::now() >= deadline || !read_some(50))
			return in.find(text) != std::string::npos;
	}
	return true;
}

bool child::wait_for_stderr(const std::string &text, std::chrono::milliseconds limit)
{
	return wait_for(text, err_text_, limit);
}

bool child::wait_for_stdout(const std::string &text, std::chrono::milliseconds limit)
{
	return wait_for(text, out_text_, limit);
}

void child::close_stdout()
{
	if (out_ >= 0)
		close(out_);
	out_ = -1;
}

finished child::finish(std::chrono::milliseconds limit)
{
	const auto deadline = clock_type::now() + limit;
	while (read_some(50)) {
		if (clock_type::now() >= deadline) {
			kill(pid_, SIGKILL);
			break;
		}
	}
	int status = 0;
	waitpid(pid_, &status, 0);
	// A reaped id can be reused by the system; -1 keeps the destructor from killing another
	// process.
	pid_ = -1;
	return {exit_code_of(status), out_text_, err_text_};
}

finished run(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
	     std::chrono::milliseconds limit)
{
	child c(argv, env);
	return c.finish(limit);
}

finished vornctl(const std::string &path, const std::vector<std::string> &args, std::chrono::milliseconds limit)
{
	std::vector<std::string> argv = {vornctl_path(), "-p", path};
	argv.insert(argv.end(), args.begin(), args.end());
	return run(argv, {}, limit);
}

std::string vornctl_path()
{
	return VORNCTL_PATH;
}

} // namespace vorn_cli_test
