// SPDX-License-Identifier: MIT
// The yardstick: the same datagram exchanges written directly on the socket
// calls, with nothing around them but an error check.
#pragma once

#include <cstddef>
#include <string>

namespace vorn_bench {

// A client socket bound at its own /tmp name and connected to endpoint.
class raw_socket {
public:
	enum class mode { blocking, nonblocking };

	raw_socket(const std::string &endpoint, mode m);
	~raw_socket();
	raw_socket(const raw_socket &) = delete;
	raw_socket &operator=(const raw_socket &) = delete;

	int fd() const { return fd_; }

private:
	int fd_ = -1;
	std::string local_;
};

// send, poll (10 s), recv; the received length. Aborts on any failure.
size_t raw_exchange(int fd, const char *cmd, size_t cmd_len, char *reply, size_t capacity);
// send, then a blocking recv: the kernel's floor for one exchange.
size_t raw_blocking_exchange(int fd, const char *cmd, size_t cmd_len, char *reply, size_t capacity);
// socket, bind, connect, close, unlink: the least an open and a close do.
void raw_open_close(const std::string &endpoint);
// The system calls of the library's open and close, in its order: a fresh
// name per connection, the non-blocking switch, the file removed before the
// descriptor is closed.
void raw_open_close_as_library(const std::string &endpoint);

[[noreturn]] void die(const char *what);

} // namespace vorn_bench
