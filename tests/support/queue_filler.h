// SPDX-License-Identifier: MIT
// Fills the receive queue of a datagram socket that reads nothing, until a
// sender would get EAGAIN, whatever the host's queue limit
// (net.unix.max_dgram_qlen). One sender can run out of its own send buffer
// before the queue is full, so senders are added until a fresh one is
// refused at its first datagram: only a full queue refuses that. The senders
// are unnamed sockets and stay open while the filler lives; their datagrams
// stay queued after it is gone.
#pragma once

#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

namespace vorn_test {

class queue_filler {
public:
	// The socket at a file-system path or at "@abstract:NAME".
	explicit queue_filler(const std::string &address);
	// The socket at any address (an abstract name included).
	queue_filler(const sockaddr_un &to, socklen_t to_len);
	~queue_filler();
	queue_filler(const queue_filler &) = delete;
	queue_filler &operator=(const queue_filler &) = delete;

private:
	std::vector<int> senders_;
};

} // namespace vorn_test
