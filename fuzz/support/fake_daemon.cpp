// SPDX-License-Identifier: MIT
#include "fake_daemon.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn_fuzz {

// Plays the daemon over a datagram socketpair: one end sits in the connection record handed to the
// library, the other queues answers and collects commands. Answers are queued before the library
// is called; afterwards the commands it sent are read back and unread answers dropped, so that
// none meets a later command. These reads and writes never wait, so one thread can play both
// sides. A failed check prints its place and aborts.
void fail(const char *file, int line, const char *what)
{
	std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
	std::abort();
}

uint8_t input_reader::byte()
{
	if (rest_.empty())
		return 0;
	const auto b = static_cast<uint8_t>(rest_.front());
	rest_.remove_prefix(1);
	return b;
}

std::string input_reader::bytes(size_t n)
{
	const std::string_view taken = rest_.substr(0, n);
	// substr cuts n to what is left; removing n itself could run past the end of the view.
	rest_.remove_prefix(taken.size());
	return std::string(taken);
}

std::string input_reader::rest()
{
	return bytes(rest_.size());
}

std::vector<std::string> split(const std::string &text, std::string_view sep)
{
	std::vector<std::string> pieces;
	size_t start = 0;
	for (size_t at; (at = text.find(sep, start)) != std::string::npos; start = at + sep.size())
		pieces.push_back(text.substr(start, at - start));
	pieces.push_back(text.substr(start));
	return pieces;
}

bool taken_as_answer(const std::string &datagram, size_t capacity)
{
	// With capacity 0 no byte is received, so a leading '<' cannot be seen and even an event
	// counts as the answer.
	return capacity == 0 || datagram.empty() || datagram[0] != '<';
}

namespace {

// Moves fd above FD_SETSIZE: a connection must work with any descriptor,
// and a wait built on fd_set would write past its set there.
int above_fd_setsize(int fd)
{
	static bool raised = false;
	if (!raised) {
		rlimit limit;
		FUZZ_CHECK(getrlimit(RLIMIT_NOFILE, &limit) == 0);
		// F_DUPFD fails when its lower bound is not below the soft limit: with FD_SETSIZE 1024, a
		// limit of 1024 allows descriptors up to 1023 only, so it is raised to 2048 or to a lower
		// hard limit.
		if (limit.rlim_cur < 2 * FD_SETSIZE && limit.rlim_max > limit.rlim_cur) {
			limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2 * FD_SETSIZE);
			setrlimit(RLIMIT_NOFILE, &limit);
		}
		raised = true;
	}
	const int high = fcntl(fd, F_DUPFD_CLOEXEC, FD_SETSIZE);
	FUZZ_CHECK(high >= FD_SETSIZE);
	close(fd);
	return high;
}

} // namespace

std::optional<int> decimal_value(const std::string &text)
{
	size_t i = 0;
	while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
		i++;
	const bool negative = i < text.size() && text[i] == '-';
	if (i < text.size() && (text[i] == '-' || text[i] == '+'))
		i++;
	// The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
	// INT_MIN is widened first because its negation does not fit an int.
	const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
	long long magnitude = 0;
	for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
		magnitude = magnitude * 10 + (text[i] - '0');
		if (magnitude > limit)
			return std::nullopt;
	}
	return static_cast<int>(negative ? -magnitude : magnitude);
}

fake_daemon::fake_daemon(state s)
{
	int pair[2];
	FUZZ_CHECK(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) == 0);
	pair[0] = above_fd_setsize(pair[0]);
	// An opened connection is non-blocking; the record stands in for one.
	FUZZ_CHECK(fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK) == 0);
	ctrl_.s = pair[0];
	ctrl_.local.sun_family = AF_UNIX;
	ctrl_.dest.sun_family = AF_UNIX;
	daemon_fd_ = pair[1];
	if (s == state::gone) {
		close(daemon_fd_);
		daemon_fd_ = -1;
	}
}

fake_daemon::~fake_daemon()
{
	close(ctrl_.s);
	if (daemon_fd_ >= 0)
		close(daemon_fd_);
}

void fake_daemon::preload(const std::string &datagram)
{
	FUZZ_CHECK(daemon_fd_ >= 0);
	// A full queue fails the check here instead of hanging the run.
	FUZZ_CHECK(send(daemon_fd_, datagram.data(), datagram.size(), MSG_DONTWAIT) ==
		   static_cast<ssize_t>(datagram.size()));
}

void fake_daemon::preload(const std::vector<std::string> &datagrams)
{
	for (const std::string &d : datagrams)
		preload(d);
}

std::vector<std::string> fake_daemon::sent()
{
	std::vector<std::string> out;
	if (daemon_fd_ < 0)
		return out;
	static char buf[65536];
	// An empty datagram gives 0 and is kept as an empty string; only a negative result ends the
	// loop, and EAGAIN then means the queue is drained.
	for (ssize_t n; (n = recv(daemon_fd_, buf, sizeof buf, MSG_DONTWAIT)) >= 0;)
		out.emplace_back(buf, static_cast<size_t>(n));
	FUZZ_CHECK(errno == EAGAIN);
	return out;
}

size_t fake_daemon::drop_unread()
{
	static char buf[65536];
	size_t count = 0;
	while (recv(ctrl_.s, buf, sizeof buf, MSG_DONTWAIT) >= 0)
		count++;
	return count;
}

exact_buffer::exact_buffer(size_t size, uint8_t fill)
	: data_(static_cast<uint8_t *>(std::malloc(size))), size_(size)
{
	FUZZ_CHECK(data_ != nullptr);
	std::memset(data_, fill, size);
}

exact_text::exact_text(const std::string &text) : buffer_(text.size() + 1)
{
	std::memcpy(buffer_.data(), text.c_str(), text.size() + 1);
}

void silence_stdout()
{
	static bool done = false;
	if (done)
		return;
	// Text still buffered must reach the old standard output before the descriptor is replaced.
	std::fflush(stdout);
	const int devnull = open("/dev/null", O_WRONLY);
	FUZZ_CHECK(devnull >= 0);
	FUZZ_CHECK(dup2(devnull, STDOUT_FILENO) == STDOUT_FILENO);
	close(devnull);
	done = true;
}

} // namespace vorn_fuzz
