// SPDX-License-Identifier: MIT
// The daemon's end of the control socket: binding, and the addresses of
// the clients it answers.
#pragma once

#include <string>
#include <string_view>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include "sockets.h"

namespace vorn_sim {

struct peer {
	sockaddr_un addr{};
	socklen_t len = 0;

	bool operator==(const peer &o) const;
	std::string name() const; // for the log: the path, or @ and the abstract name
};

struct control_socket {
	int fd = -1;
	std::string address;   // what clients give vorn_interface_ctrl_open
	vorn_tools::bound_file file; // the socket file to remove at the end; none for an abstract name
	std::string dir_path;  // the private directory made for it, removed at the end; or empty
};

// A non-blocking datagram socket bound at ctrl_path: a path, or "@abstract:"
// and a name, or, when empty, "vornd.sock" in a directory of its own made
// with mode 0700 under $TMPDIR (else /tmp), so that other local users can
// neither reach it nor take its name first. A stale socket file that nobody
// serves is replaced. Throws std::runtime_error on failure.
control_socket bind_control_socket(const std::string &ctrl_path);

// Closes the socket and removes its file and private directory.
void close_control_socket(control_socket &s);

} // namespace vorn_sim
