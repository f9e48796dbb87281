// SPDX-License-Identifier: MIT
#include "launcher.h"

#include "files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts programs with chosen arguments, environment and standard streams, and collects their
// output and the way they ended. No thread reads in the background: the pipes are emptied only
// while wait_for() or finish() calls read_some(), which appends to the two texts and sets a
// descriptor to -1 at its end. pid_ likewise becomes -1 once the child is reaped, so later calls
// leave that process id alone. run_on_terminal() is a separate path, with a pseudo-terminal in
// place of pipes.
extern char **environ;

namespace vorn_test {

namespace {

using clock_type = std::chrono::steady_clock;

// The environment of the child, built before the fork: the child of a
// threaded test may only exec.
std::vector<std::string> child_environment(const std::map<std::string, std::string> &changes)
{
	std::vector<std::string> env;
	for (char **e = environ; *e != nullptr; e++) {
		const std::string entry(*e);
		const std::string key = entry.substr(0, entry.find('='));
		if (changes.count(key) == 0)
			env.push_back(entry);
	}
	for (const auto &[key, value] : changes) {
		// An empty value removes the variable: {"HOME", ""} drops HOME from the child's
		// environment, and no entry can set it to an empty text.
		if (!value.empty())
			env.push_back(key + "=" + value);
	}
	return env;
}

// The pointers lead into texts, which must outlive them and stay unchanged; the closing null is
// what execve() stops at.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
	std::vector<char *> p;
	for (std::string &t : texts)
		p.push_back(t.data());
	p.push_back(nullptr);
	return p;
}

// Standard input as a file already removed from its directory, so that no
// pipe can fill up however much the child leaves unread.
int input_descriptor(const std::optional<std::string> &input)
{
	if (!input)
		return open("/dev/null", O_RDONLY | O_CLOEXEC);
	const std::string path = unique_tmp_path("vorn_input_");
	write_file(path, *input);
	const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	unlink(path.c_str());
	return fd;
}

} // namespace

launched_program::launched_program(const launch &l)
{
	std::vector<std::string> args = l.argv;
	std::vector<std::string> env = child_environment(l.env);
	std::vector<char *> argv = pointers(args);
	std::vector<char *> envp = pointers(env);
	const int in = input_descriptor(l.input);
	const int null_out = l.capture ? -1 : open("/dev/null", O_WRONLY | O_CLOEXEC);
	int out[2] = {-1, -1}, err[2] = {-1, -1};
	if (in < 0 || (l.capture && (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0)) ||
	    (!l.capture && null_out < 0))
		throw std::runtime_error("launcher: no standard streams for the child");
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("launcher: fork");
	if (pid_ == 0) {
		// The copies made by dup2() survive the exec, while the originals close there through
		// O_CLOEXEC.
		dup2(in, STDIN_FILENO);
		dup2(l.capture ? out[1] : null_out, STDOUT_FILENO);
		// Without capture the child keeps the parent's standard error.
		if (l.capture)
			dup2(err[1], STDERR_FILENO);
		execve(argv[0], argv.data(), envp.data());
		// Reached only when execve() failed; 127 is the shell's status for a command not found.
		_exit(127);
	}
	close(in);
	if (l.capture) {
		// While the parent held a write end open, read() on that pipe would never report the end.
		close(out[1]);
		close(err[1]);
		out_ = out[0];
		err_ = err[0];
	} else {
		close(null_out);
	}
}

launched_program::~launched_program()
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

bool launched_program::reaped(int options)
{
	if (pid_ <= 0)
		return true;
	// With WNOHANG, waitpid() returns 0 for a child still running, which counts as not reaped.
	if (waitpid(pid_, &status_, options) != pid_)
		return false;
	pid_ = -1;
	return true;
}

// One poll on the open pipes; false once both are at their end.
bool launched_program::read_some(int timeout_ms)
{
	// poll() ignores a negative descriptor, so a closed pipe needs no special case here.
	pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
	std::string *texts[2] = {&out_text_, &err_text_};
	int *ends[2] = {&out_, &err_};
	if (out_ < 0 && err_ < 0)
		return false;
	// A signal that interrupts the poll is no end of output, so the caller just tries again.
	if (poll(fds, 2, timeout_ms) < 0)
		return errno == EINTR;
	for (int i = 0; i < 2; ++i) {
		// A hang-up without data also sets revents; read() then returns 0 and the pipe is closed
		// below.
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

bool launched_program::wait_for(const std::string &text, const std::string &in, std::chrono::milliseconds limit)
{
	const auto deadline = clock_type::now() + limit;
	// in refers to out_text_ or err_text_, so it grows with each read_some(). Text that arrived
	// before the call counts too.
	while (in.find(text) == std::string::npos) {
		if (clock_type::now() >= deadline || !read_some(50))
			return in.find(text) != std::string::npos;
	}
	return true;
}

bool launched_program::wait_for_stderr(const std::string &text, std::chrono::milliseconds limit)
{
	return wait_for(text, err_text_, limit);
}

bool launched_program::wait_for_stdout(const std::string &text, std::chrono::milliseconds limit)
{
	return wait_for(text, out_text_, limit);
}

void launched_program::close_stdout()
{
	if (out_ >= 0)
		close(out_);
	out_ = -1;
}

bool launched_program::running()
{
	return !reaped(WNOHANG);
}

void launched_program::signal(int sig)
{
	if (pid_ > 0)
		kill(pid_, sig);
}

finished launched_program::finish(std::chrono::milliseconds limit)
{
	auto deadline = clock_type::now() + limit;
	bool killed = false;
	// Output first: a child blocked on a full pipe would never end.
	for (;;) {
		const bool open = read_some(50);
		if (!open && reaped(WNOHANG))
			break;
		// With both pipes closed read_some() returns at once, and without this pause the loop
		// would spin until the child ends.
		if (!open)
			usleep(10 * 1000);
		if (clock_type::now() >= deadline) {
			if (killed)
				break; // the pipes are held open by a child of the child
			signal(SIGKILL);
			killed = true;
			// The killed child gets a second, short deadline: with a limit of 30 seconds the loop
			// ends after about 32 at the latest.
			deadline = clock_type::now() + std::chrono::seconds(2);
		}
	}
	// Does nothing if the loop has reaped the child; otherwise SIGKILL has been sent and the wait
	// collects its status.
	reaped(0);
	finished f;
	f.out = out_text_;
	f.err = err_text_;
	if (WIFEXITED(status_))
		f.exit_code = WEXITSTATUS(status_);
	else if (WIFSIGNALED(status_))
		f.signal = WTERMSIG(status_);
	return f;
}

finished run_program(const launch &l, std::chrono::milliseconds limit)
{
	launched_program p(l);
	return p.finish(limit);
}

finished run_on_terminal(const std::vector<std::string> &argv)
{
	std::vector<std::string> args = argv;
	const std::vector<char *> p = pointers(args);
	int master = -1;
	// The terminal becomes the child's standard input, output and error, so f.out holds both
	// output streams mixed. There is no time limit here.
	const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	if (pid < 0)
		throw std::runtime_error(std::string("forkpty: ") + strerror(errno));
	if (pid == 0) {
		execv(p[0], p.data());
		_exit(127);
	}
	finished f;
	char buf[512];
	for (ssize_t n; (n = read(master, buf, sizeof buf)) != 0;) { // EIO once the child has ended
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			break;
		f.out.append(buf, static_cast<size_t>(n));
	}
	int status = 0;
	waitpid(pid, &status, 0);
	close(master);
	f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	f.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
	return f;
}

} // namespace vorn_test
