// SPDX-License-Identifier: MIT
#include "echo_endpoint.h"

#include "private_dir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_bench {

namespace {

// Caps "size N": a request for 5000 bytes gets 4096, as the filler holds no more.
constexpr size_t max_answer = 4096;
constexpr char ok[] = "OK\n";

struct answers {
	char filler[max_answer];
	char event[event_size];
	char report[dump_size];

	answers()
	{
		memset(filler, 'a', sizeof filler);
		memset(event, 'e', sizeof event);
		event[0] = '<';
		// Each line is 79 letters and a newline, at indexes 79, 159 and so on. Letters follow the
		// index, so the second line starts at 80 % 26 = 2, a 'C'.
		for (size_t i = 0; i < dump_size; i++)
			report[i] = i % 80 == 79 ? '\n' : static_cast<char>('A' + i % 26);
	}
};

bool starts_with(const char *buf, size_t len, const char *word)
{
	const size_t n = strlen(word);
	return len >= n && memcmp(buf, word, n) == 0;
}

// The datagram carries no terminator, so at most 15 bytes go into a zeroed buffer before strtoul
// reads them. Callers match the prefix first, which keeps len - skip from wrapping below zero.
// "size 64" with skip 5 gives 64; no digits give 0.
size_t number_after(const char *buf, size_t len, size_t skip)
{
	char text[16] = {};
	memcpy(text, buf + skip, std::min(len - skip, sizeof text - 1));
	return static_cast<size_t>(strtoul(text, nullptr, 10));
}

void write_report(const char *buf, size_t len, size_t skip, const answers &a)
{
	char path[108] = {};
	memcpy(path, buf + skip, std::min(len - skip, sizeof path - 1));
	const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return;
	(void)!write(fd, a.report, sizeof a.report);
	close(fd);
}

[[noreturn]] void serve(int fd, int ready)
{
	static answers a;
	static char buf[8192];
	for (;;) {
		sockaddr_un from{};
		// recvfrom overwrites this with the sender's real address length, so it must be reset for
		// each datagram.
		socklen_t from_len = sizeof from;
		const ssize_t got = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from),
					     &from_len);
		if (got < 0)
			continue;
		const size_t len = static_cast<size_t>(got);
		auto to = reinterpret_cast<const sockaddr *>(&from);
		const char *answer = ok;
		size_t answer_len = sizeof ok - 1;

		if (starts_with(buf, len, "size ")) {
			answer = a.filler;
			answer_len = std::min(number_after(buf, len, 5), max_answer);
		} else if (starts_with(buf, len, "flood ")) {
			// sendto blocks while the sender's receive queue is full, so a client that waits for
			// the ready byte before it reads must ask for no more events than its queue holds. A
			// flood gets no "OK".
			for (size_t n = number_after(buf, len, 6); n > 0; n--)
				sendto(fd, a.event, sizeof a.event, 0, to, from_len);
			(void)!write(ready, "x", 1);
			continue;
		} else if (starts_with(buf, len, "get_de_dump ")) {
			write_report(buf, len, 12, a);
		} else if (starts_with(buf, len, "GET role")) {
			answer = "\x01";
			answer_len = 1;
		}
		sendto(fd, answer, answer_len, 0, to, from_len);
	}
}

} // namespace

echo_endpoint::echo_endpoint() : path_(private_path("echo"))
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
	unlink(path_.c_str());

	// Bound before the fork, so a client can connect and send as soon as the constructor returns;
	// the kernel queues its commands until the child reads.
	const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	int pipe_fds[2];
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 ||
	    pipe2(pipe_fds, O_CLOEXEC) < 0)
		throw std::runtime_error(std::string("echo endpoint: ") + strerror(errno));

	// Taken before the fork: if the parent dies before prctl takes effect, no death signal comes,
	// and the changed parent pid is what tells the child to leave.
	const pid_t parent = getpid();
	child_ = fork();
	if (child_ < 0)
		throw std::runtime_error(std::string("echo endpoint: fork: ") + strerror(errno));
	if (child_ == 0) {
		// Never outlive the benchmark, even when it is killed.
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getppid() != parent)
			_exit(0);
		close(pipe_fds[0]);
		serve(fd, pipe_fds[1]);
	}
	close(fd);
	// With the child holding the only write end, its death ends the read in wait_flood_queued with
	// end of file instead of blocking it.
	close(pipe_fds[1]);
	ready_ = pipe_fds[0];
}

echo_endpoint::~echo_endpoint()
{
	// The child's loop has no exit of its own, so a signal ends it; waitpid then reaps it.
	kill(child_, SIGTERM);
	waitpid(child_, nullptr, 0);
	close(ready_);
	unlink(path_.c_str());
}

void echo_endpoint::wait_flood_queued() const
{
	char byte;
	while (read(ready_, &byte, 1) < 0 && errno == EINTR) {
	}
}

} // namespace vorn_bench
