// SPDX-License-Identifier: MIT
// The yardstick of calls in flight: an echo service on a D-Bus bus of the
// bench's own, called asynchronously with sd-bus. The bus is a dbus-daemon
// started here with its own configuration file and a Unix socket, both in
// the bench's private directory, and ended by its pid; the service is a
// forked process that answers Echo(ay) with the same bytes, one message at
// a time, as the daemon serves its socket.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

struct sd_bus;

namespace vorn_bench {

// The bytes each call carries, both ways, on either side of the comparison.
constexpr size_t payload_size = 16;

class dbus_echo {
public:
	// Starts the bus with the dbus-daemon at program, the service, and
	// connects the caller; exits the bench with a message on any failure.
	explicit dbus_echo(const std::string &program);
	~dbus_echo();
	dbus_echo(const dbus_echo &) = delete;
	dbus_echo &operator=(const dbus_echo &) = delete;

	// Makes calls Echo calls, in_flight of them outstanding at any time
	// (each answer sends the next); returns calls per second.
	double calls_per_second(int in_flight, int calls);

private:
	std::string config_;
	std::string socket_;
	std::string log_;
	pid_t bus_ = -1;
	pid_t service_ = -1;
	sd_bus *caller_ = nullptr;
};

} // namespace vorn_bench
