// SPDX-License-Identifier: MIT
// Library clients that note every datagram they send and get, and the
// scripted session of two of them that the capture and replay tests run.
#pragma once

#include "vorn_interface.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vorn_test {

// A datagram as one client sent or got it; dir as pcapng's flags have it.
struct datagram {
	std::string client; // the client's socket path
	std::uint32_t dir;  // 1 inbound (to the client), 2 outbound
	std::string bytes;
	bool operator==(const datagram &o) const = default;
};
constexpr std::uint32_t inbound = 1, outbound = 2;

std::ostream &operator<<(std::ostream &o, const datagram &d);

// A library client that notes what it sent and got in log.
class recording_client {
public:
	recording_client(const std::string &address, std::vector<datagram> &log);
	~recording_client();
	recording_client(const recording_client &) = delete;
	recording_client &operator=(const recording_client &) = delete;

	std::string path() const;
	// One exchange; its answer.
	std::string ask(const std::string &text);
	// The next datagram, waited for up to 10 s.
	std::string next_event();

private:
	vorn_interface_ctrl *ctrl_;
	std::vector<datagram> &log_;
};

// The datagrams of one client, in their order.
std::vector<datagram> of_client(const std::vector<datagram> &all, const std::string &path);

// Every kind of command (a refusal among them) from one client while
// another, attached, takes the two events they cause; the report goes to
// dump_path. Everything both sent and got, in order; their socket paths in
// *clients (the watcher first).
std::vector<datagram> scripted_session(const std::string &daemon, const std::string &dump_path,
				       std::vector<std::string> *clients);

} // namespace vorn_test
