// SPDX-License-Identifier: MIT
// vornd-sim as a library: a simulated vorn daemon serving its control
// socket from a thread of its own (or from the caller's thread with run()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mesh.h"

namespace vorn_sim {

// Every field but ctrl_path and the replay's is also a setting: a line
// "key value" of a scenario file, a command-line flag --key (underscores
// written as dashes) and, where docs/simulator.md says so, a run-time
// command "SIM key value".
struct options {
	// A file-system path or "@abstract:" and a name; empty: "vornd.sock"
	// in a private directory (mode 0700) that the simulator makes and
	// removes, which other local users cannot reach.
	std::string ctrl_path;
	bool verbose = false; // log each command received to stderr
	// A capture of vornctl capture to answer from (empty: none), and how much
	// faster than captured its events come (above 0).
	std::string replay_path;
	double replay_speed = 1;

	// The mesh, fixed when the simulator is made.
	int agents = 3;                  // agents besides the controller, 0..max_agents
	int clients = 6;                 // associated clients, 0..max_clients
	std::string role = "controller"; // what the simulated device itself is: controller or agent
	int seed = 1;                    // seeds the RSSI walk of the periodic events

	// Behaviour.
	int events_every_ms = 0; // a simulated event to attached clients this often; 0: never
	int waiting_polls = 2;   // "WAITING\n" answers to off_ch_scan_result after each scan request
	int scan_ms = 100;       // time from CH_SCAN / CH_PLAN_R2 to its completion event
	bool steer_events = false; // MANDATE_STEER also sends the client's leave and join

	// Fault knobs.
	bool no_answer = false;   // a hung daemon: read commands and do nothing (SIM commands excepted)
	int drop_nth = 0;         // carry out the Nth command (counted from 1) but lose its answer; 0: none
	int delay_ms = 0;         // send every answer this late
	int stall_ms = 0;         // read nothing for this long after start; -1: until resume()
	int burst_on_attach = 0;  // events sent to a client right after its ATTACH answer
	int burst_every_ms = 0;   // a burst of burst_size events to every attached client this often
	int burst_size = 10;      // events per periodic burst
	bool ch_scan_3 = false;   // answer CH_SCAN and CH_PLAN_R2 with exactly 3 bytes ("OK\n")
};

class simulator {
public:
	// Binds the control socket at once (clients may send before start());
	// throws std::runtime_error when the socket cannot be bound.
	explicit simulator(options opts = {});
	~simulator(); // stops the thread and removes the socket file
	simulator(const simulator &) = delete;
	simulator &operator=(const simulator &) = delete;

	// The address clients give vorn_interface_ctrl_open.
	const std::string &address() const;

	void start(); // serve on a thread of its own
	// End start() or run(). From run()'s side (a signal handler, another
	// thread) it only raises a flag and wakes the loop, which is
	// async-signal-safe; after start() it also joins the serving thread.
	void stop();
	int run(); // serve on the calling thread until stop(); 0 on a clean end

	// Ends a stall (stall_ms -1, or "SIM stall"); safe from any thread.
	void resume();

	// Commands received so far (every datagram, SIM commands included).
	std::uint64_t commands_received() const;
	// Clients currently registered for events.
	std::size_t attached_clients() const;
	// A copy of the simulated mesh, taken between two commands.
	mesh_state mesh() const;

private:
	struct impl;
	std::unique_ptr<impl> impl_;
};

} // namespace vorn_sim
