// The connection a subcommand runs on: to the daemon at a socket, or to a
// simulator started inside this process for the length of the command.
#pragma once

#include "vorn_interface.h"

#include <memory>
#include <string>

namespace vorn_sim {
class simulator;
}

namespace vornctl {

// The socket used without -p: $VORN_CTRL, else the daemon's usual path.
std::string default_socket();

class daemon_connection {
public:
	// Starts a simulator when simulate is set, else uses socket_path.
	daemon_connection(const std::string &socket_path, bool simulate);
	~daemon_connection();
	daemon_connection(const daemon_connection &) = delete;
	daemon_connection &operator=(const daemon_connection &) = delete;

	const std::string &address() const { return address_; }

	// The library handle, opened on first use; NULL when no daemon answers
	// at the address (no_daemon_message() tells why).
	vorn_interface_ctrl *ctrl();

	// Why ctrl() failed, for people, with the hint to try --simulate.
	std::string no_daemon_message() const;

private:
	std::unique_ptr<vorn_sim::simulator> sim_;
	std::string address_;
	vorn_interface_ctrl *ctrl_ = nullptr;
	int open_errno_ = 0;
};

} // namespace vornctl
