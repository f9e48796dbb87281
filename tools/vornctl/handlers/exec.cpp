// SPDX-License-Identifier: MIT
#include "handlers/exec.h"

#include "daemon/loop.h"

#include "bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vornctl {

namespace {

// Runs a program for each queued event, one child at a time, around a self-pipe. The signal
// handler writes a byte to the pipe, the caller's poll wakes on its read end, and service() then
// reaps the ended child and starts the next event from a ring buffer. start() must succeed before
// the rest is used, since the pipe is shared by the whole process.
int child_pipe[2] = {-1, -1};

extern "C" void on_child(int)
{
	// The handler can interrupt code about to read errno, so write() must not change it. A full
	// pipe loses nothing, as it is readable already.
	const int saved = errno;
	const char byte = 1;
	[[maybe_unused]] const ssize_t n = write(child_pipe[1], &byte, 1);
	errno = saved;
}

} // namespace

bool exec_runner::start(const char *program, bool json)
{
	program_ = program;
	json_ = json;
	// Non-blocking lets reap() drain the pipe until it is empty without hanging; close-on-exec
	// keeps both ends out of the program.
	if (pipe2(child_pipe, O_CLOEXEC | O_NONBLOCK) < 0)
		return false;
	struct sigaction sa = {};
	sa.sa_handler = on_child;
	sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
	sigemptyset(&sa.sa_mask);
	return sigaction(SIGCHLD, &sa, nullptr) == 0;
}

int exec_runner::wake_fd() const
{
	return child_pipe[0];
}

void exec_runner::offer(const char *datagram, size_t len)
{
	if (size_ == exec_queue_bound) {
		// Said once per backlog: service() clears the flag only when the queue is empty.
		if (!dropping_)
			fprintf(stderr, "vornctl: monitor: --exec is %d events behind; dropping the oldest\n", size_);
		dropping_ = true;
		free(queue_[head_].bytes);
		head_ = (head_ + 1) % exec_queue_bound;
		size_--;
		dropped_++;
	}
	char *copy = static_cast<char *>(malloc(len + 1));
	if (copy == nullptr) {
		dropped_++;
		return;
	}
	memcpy(copy, datagram, len);
	copy[len] = '\0';
	queue_[(head_ + size_) % exec_queue_bound] = {copy, len};
	size_++;
}

void exec_runner::run(queued e)
{
	// argv: the program, "--", the event's name, its fields; the words of
	// the datagram after "<N>", never through a shell. The "--" ends the
	// program's options, so that a field such as "--help" or "-rf" is
	// taken as the word it is.
	char *body = strchr(e.bytes, '>') + 1;
	// Words need a separator between them, so len / 2 + 4 covers them plus the program, "--" and
	// the null. "<3>A b c" has 8 bytes: 8 slots, 6 used.
	char **argv = static_cast<char **>(malloc(sizeof *argv * (e.len / 2 + 4)));
	if (argv == nullptr) {
		dropped_++;
		return;
	}
	int argc = 0;
	argv[argc++] = const_cast<char *>(program_);
	argv[argc++] = const_cast<char *>("--");
	char *save = nullptr;
	for (char *w = strtok_r(body, " \n", &save); w != nullptr; w = strtok_r(nullptr, " \n", &save))
		argv[argc++] = w;
	argv[argc] = nullptr;
	// The name goes into messages on standard error, escaped as the
	// daemon's bytes always are.
	const char *name = argc > 2 ? argv[2] : "";
	// Leaves four output bytes per name byte: (64 - 1) / 4 takes at most 15.
	const size_t most = (sizeof event_ - 1) / 4;
	vorn_tools::escape_bytes(event_, name, strlen(name) < most ? strlen(name) : most);
	fflush(stdout);
	const pid_t pid = fork();
	if (pid == 0) {
		if (json_)
			dup2(STDERR_FILENO, STDOUT_FILENO); // standard output stays JSON lines
		execvp(program_, argv);
		fprintf(stderr, "vornctl: monitor: --exec: cannot run %s: %s\n", program_, strerror(errno));
		// Skips the parent's exit handlers and stdio buffers; reap() counts the 127 as a failed
		// run.
		_exit(127);
	}
	free(argv);
	runs_++;
	if (pid < 0) {
		failed_++;
		fprintf(stderr, "vornctl: monitor: --exec: cannot start %s for %s: %s\n", program_, event_,
			strerror(errno));
		return;
	}
	child_ = pid;
	started_ = vorn::now_ms();
	slow_reported_ = false;
}

void exec_runner::reap()
{
	char bytes[64];
	// Drained before waitpid(), so a child ending in between leaves a fresh byte and another
	// wake-up.
	while (read(child_pipe[0], bytes, sizeof bytes) > 0) {
	}
	int status = 0;
	if (child_ <= 0 || waitpid(child_, &status, WNOHANG) != child_)
		return;
	child_ = 0;
	if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
		return;
	failed_++;
	if (WIFEXITED(status))
		fprintf(stderr, "vornctl: monitor: --exec: %s exited with status %d for %s\n", program_,
			WEXITSTATUS(status), event_);
	else
		fprintf(stderr, "vornctl: monitor: --exec: %s was ended by signal %d for %s\n", program_,
			WTERMSIG(status), event_);
}

void exec_runner::service()
{
	reap();
	if (child_ > 0 && !slow_reported_ && ms_since(started_) >= exec_slow_ms) {
		slow_reported_ = true;
		slow_++;
		fprintf(stderr, "vornctl: monitor: --exec: %s still runs after %d ms for %s; %d events waiting\n",
			program_, exec_slow_ms, event_, size_);
	}
	// A failed fork leaves child_ at 0, so the loop moves on to the next event.
	while (child_ <= 0 && size_ > 0) {
		queued e = queue_[head_];
		head_ = (head_ + 1) % exec_queue_bound;
		size_--;
		run(e);
		free(e.bytes);
	}
	if (size_ == 0)
		dropping_ = false;
}

int exec_runner::timeout_ms() const
{
	if (child_ <= 0 || slow_reported_)
		return -1;
	// After 300 ms this gives 700; once overdue, 0 makes poll return at once.
	const int32_t left = exec_slow_ms - ms_since(started_);
	return left > 0 ? static_cast<int>(left) : 0;
}

void exec_runner::finish(int stop_fd)
{
	// service() leaves child_ at 0 only when the queue is empty too, so that ends the wait.
	for (service(); child_ > 0; service()) {
		struct pollfd fds[2] = {{stop_fd, POLLIN, 0}, {child_pipe[0], POLLIN, 0}};
		if (poll(fds, 2, timeout_ms()) < 0 && errno != EINTR)
			return;
		if (fds[0].revents != 0)
			return;
	}
}

void exec_runner::stop(result &r)
{
	// Counts a last run that has already ended before the totals are written.
	reap();
	for (; size_ > 0; size_--, head_ = (head_ + 1) % exec_queue_bound) {
		free(queue_[head_].bytes);
		dropped_++;
	}
	signal(SIGCHLD, SIG_DFL);
	put_int(r, "exec_runs", runs_);
	put_int(r, "exec_failed", failed_);
	put_int(r, "exec_slow", slow_);
	put_int(r, "exec_dropped", dropped_);
}

} // namespace vornctl
