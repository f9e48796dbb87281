// SPDX-License-Identifier: MIT
#include "raw_socket.h"

#include "private_dir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorn_bench {

namespace {

sockaddr_un address_of(const std::string &path)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path));
	return addr;
}

// Counts up from 1, giving raw1, raw2 and so on, so two sockets of one process don't bind at the
// same name.
std::string fresh_local_name()
{
	static std::atomic<int> counter{0};
	return private_path("raw" + std::to_string(++counter));
}

// Binds and connects fd the way a client connection does: full address length.
void bind_and_connect(int fd, const sockaddr_un &local, const sockaddr_un &dest)
{
	// The local name has to be bound for the endpoint to have an address to answer to.
	if (bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) < 0)
		die("bind");
	if (connect(fd, reinterpret_cast<const sockaddr *>(&dest), sizeof dest) < 0)
		die("connect");
}

} // namespace

// Prints errno, so call it right after the failed call. abort skips destructors and exit handlers,
// so socket files and the private directory stay behind.
void die(const char *what)
{
	perror(what);
	abort();
}

raw_socket::raw_socket(const std::string &endpoint, mode m) : local_(fresh_local_name())
{
	fd_ = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (fd_ < 0)
		die("socket");
	unlink(local_.c_str());
	bind_and_connect(fd_, address_of(local_), address_of(endpoint));
	// Adds the flag to those already set rather than replacing them.
	if (m == mode::nonblocking && fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK) < 0)
		die("fcntl");
}

raw_socket::~raw_socket()
{
	close(fd_);
	unlink(local_.c_str());
}

size_t raw_exchange(int fd, const char *cmd, size_t cmd_len, char *reply, size_t capacity)
{
	if (send(fd, cmd, cmd_len, 0) < 0)
		die("send");
	pollfd pfd = {fd, POLLIN, 0};
	// Works in either mode, as recv runs only once a datagram is there. A timeout returns 0 and so
	// counts as a failure too.
	if (poll(&pfd, 1, 10000) != 1)
		die("poll");
	const ssize_t n = recv(fd, reply, capacity, 0);
	if (n < 0)
		die("recv");
	return static_cast<size_t>(n);
}

// Needs a blocking socket: on a non-blocking one recv would fail at once with EAGAIN and abort.
// There is no timeout, so a missing answer blocks forever.
size_t raw_blocking_exchange(int fd, const char *cmd, size_t cmd_len, char *reply, size_t capacity)
{
	if (send(fd, cmd, cmd_len, 0) < 0)
		die("send");
	const ssize_t n = recv(fd, reply, capacity, 0);
	if (n < 0)
		die("recv");
	return static_cast<size_t>(n);
}

void raw_open_close(const std::string &endpoint)
{
	// Built on the first call only, so later calls time little but the system calls. The first
	// endpoint is kept: a different one passed later has no effect.
	static const std::string local = fresh_local_name();
	static const sockaddr_un local_addr = address_of(local);
	static const sockaddr_un dest_addr = address_of(endpoint);

	const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (fd < 0)
		die("socket");
	bind_and_connect(fd, local_addr, dest_addr);
	close(fd);
	// Every call binds the same name, and bind fails on an existing file, so it must be gone
	// before the next call.
	unlink(local_addr.sun_path);
}

void raw_open_close_as_library(const std::string &endpoint)
{
	static const sockaddr_un dest_addr = address_of(endpoint);
	static int counter = 0;

	const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
	if (fd < 0)
		die("socket");
	sockaddr_un local_addr{};
	local_addr.sun_family = AF_UNIX;
	// The counter goes straight after the name: open1, open2 and so on. Building it is part of
	// each call's cost, unlike in raw_open_close.
	snprintf(local_addr.sun_path, sizeof local_addr.sun_path, "%s%d", private_path("open").c_str(), ++counter);
	bind_and_connect(fd, local_addr, dest_addr);
	if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) < 0)
		die("fcntl");
	unlink(local_addr.sun_path);
	close(fd);
}

} // namespace vorn_bench
