// SPDX-License-Identifier: MIT
#include "sim_client.h"

#include "bytes.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "fake_endpoint.h"
#include "socket_address.h"

namespace vorn_test {

// Gives a test its own datagram socket, bound to a fresh path and connected to one address. The
// bind comes first, so that the other side has a name to answer to. send and recv each move one
// datagram; ask uses both and sets aside datagrams that begin with '<', while next_event accepts
// nothing else. A failed setup or send throws, but a wait that runs out is an empty optional.
raw_client::raw_client(const std::string &address) : path_(vorn_test::unique_tmp_path("vorn_simtest_"))
{
	fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_un local = vorn_test::socket_address(path_);
	const sockaddr_un dest = vorn_test::socket_address(address);
	if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0 ||
		connect(fd_, reinterpret_cast<const sockaddr *>(&dest), sizeof dest) != 0)
		throw std::runtime_error("raw_client: cannot connect to " + address + ": " + std::strerror(errno));
}

raw_client::~raw_client()
{
	close_socket(true);
}

void raw_client::close_socket(bool remove_file)
{
	if (fd_ >= 0)
		close(fd_);
	// Marks the socket closed, so that the destructor after an earlier call does not close a
	// number reused since.
	fd_ = -1;
	if (remove_file)
		unlink(path_.c_str());
}

void raw_client::send(std::string_view bytes)
{
	if (::send(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
		throw std::runtime_error(std::string("raw_client: send: ") + std::strerror(errno));
}

std::optional<std::string> raw_client::recv(std::chrono::milliseconds timeout)
{
	pollfd p{fd_, POLLIN, 0};
	if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
		return std::nullopt;
	char buf[65536];
	const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
	if (n < 0)
		return std::nullopt;
	return std::string(buf, static_cast<size_t>(n));
}

std::optional<std::string> raw_client::ask(std::string_view cmd, std::chrono::milliseconds timeout)
{
	send(cmd);
	const auto end = std::chrono::steady_clock::now() + timeout;
	for (;;) {
		// Events do not restart the timeout. Once it is used up, the wait of 0 still takes a
		// datagram already queued.
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
		auto d = recv(std::max(left, 0ms));
		if (!d || d->empty() || (*d)[0] != '<')
			return d;
		events_.push_back(*d);
	}
}

std::optional<std::string> raw_client::next_event(std::chrono::milliseconds timeout)
{
	// Reads the socket only: events that ask set aside are not returned here.
	auto d = recv(timeout);
	if (d && (d->empty() || (*d)[0] != '<'))
		throw std::runtime_error("raw_client: an answer where an event was expected: " + *d);
	return d;
}

std::string hex(std::string_view bytes)
{
	std::string out(2 * bytes.size() + 1, '\0');
	vorn_tools::hex_bytes(out.data(), bytes.data(), bytes.size());
	out.pop_back();
	return out;
}

} // namespace vorn_test
