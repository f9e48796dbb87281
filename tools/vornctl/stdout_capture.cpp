#include "stdout_capture.h"

#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace vornctl {

namespace {

void read_lines(int fd, const line_handler &on_line)
{
	std::string pending;
	char chunk[512];
	ssize_t n;
	while ((n = read(fd, chunk, sizeof chunk)) != 0) {
		if (n < 0)
			continue; // EINTR: the write end stays open until the call ends
		pending.append(chunk, static_cast<size_t>(n));
		for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
			on_line(pending.substr(0, eol));
			pending.erase(0, eol + 1);
		}
	}
	if (!pending.empty())
		on_line(pending);
}

// Points descriptor 1 at fd for the lifetime of the object.
class stdout_redirect {
public:
	explicit stdout_redirect(int fd) : saved_(dup(STDOUT_FILENO))
	{
		std::fflush(stdout);
		if (saved_ >= 0)
			dup2(fd, STDOUT_FILENO);
	}
	~stdout_redirect()
	{
		std::fflush(stdout);
		if (saved_ >= 0) {
			dup2(saved_, STDOUT_FILENO);
			close(saved_);
		}
	}
	stdout_redirect(const stdout_redirect &) = delete;
	stdout_redirect &operator=(const stdout_redirect &) = delete;

private:
	int saved_;
};

} // namespace

void capture_stdout(const std::function<void()> &call, const line_handler &on_line)
{
	int fds[2];
	if (pipe2(fds, O_CLOEXEC) < 0) {
		stdout_redirect to_stderr(STDERR_FILENO);
		call();
		return;
	}
	std::thread reader(read_lines, fds[0], std::cref(on_line));
	{
		stdout_redirect to_pipe(fds[1]);
		close(fds[1]); // descriptor 1 is now the pipe's only write end
		call();
	}
	reader.join();
	close(fds[0]);
}

} // namespace vornctl
