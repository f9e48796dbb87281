// SPDX-License-Identifier: MIT
#include "queue_filler.h"

#include "socket_address.h"

#include <cerrno>
#include <stdexcept>

#include <unistd.h>

namespace vorn_test {

queue_filler::queue_filler(const std::string &address) : queue_filler(socket_address(address), sizeof(sockaddr_un)) {}

queue_filler::queue_filler(const sockaddr_un &to, socklen_t to_len)
{
	for (;;) {
		const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
		if (s < 0)
			throw std::runtime_error("queue_filler: socket");
		senders_.push_back(s);
		if (connect(s, reinterpret_cast<const sockaddr *>(&to), to_len) < 0)
			throw std::runtime_error("queue_filler: connect");
		size_t sent = 0;
		// A sender refused after, say, 10 datagrams may have hit its own limit, so another
		// follows; one refused at 0 ends the loop.
		while (send(s, "#", 1, 0) == 1)
			sent++;
		if (errno != EAGAIN)
			throw std::runtime_error("queue_filler: send");
		if (sent == 0)
			return;
	}
}

queue_filler::~queue_filler()
{
	for (const int s : senders_)
		close(s);
}

} // namespace vorn_test
