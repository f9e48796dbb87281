// SPDX-License-Identifier: MIT
// A raw datagram client of the simulator's control socket, for what the
// library does not show: exact answer bytes, silence, events.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_test {

using namespace std::chrono_literals;

class raw_client {
public:
	// Binds a fresh path under /tmp and connects to address (a path or
	// "@abstract:" and a name).
	explicit raw_client(const std::string &address);
	~raw_client();
	raw_client(const raw_client &) = delete;
	raw_client &operator=(const raw_client &) = delete;

	void send(std::string_view bytes);
	// The next datagram, or none within the timeout.
	std::optional<std::string> recv(std::chrono::milliseconds timeout = 2000ms);
	// Sends cmd and returns the first datagram that is not an event; the
	// events met meanwhile are kept in events().
	std::optional<std::string> ask(std::string_view cmd, std::chrono::milliseconds timeout = 2000ms);
	// The next event ('<' first), skipping nothing else: an answer is an error.
	std::optional<std::string> next_event(std::chrono::milliseconds timeout = 2000ms);

	const std::vector<std::string> &events() const { return events_; }
	const std::string &path() const { return path_; }
	int fd() const { return fd_; }
	// Closes the socket; with remove_file the socket file goes too.
	void close_socket(bool remove_file);

private:
	int fd_ = -1;
	std::string path_;
	std::vector<std::string> events_;
};

// The bytes of a binary answer as lowercase hex, for readable failures.
std::string hex(std::string_view bytes);

} // namespace vorn_test
