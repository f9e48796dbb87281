// SPDX-License-Identifier: MIT
// The daemon's commands: each one reads its words, changes the mesh and
// builds its answer. Registration (ATTACH/DETACH), the SIM commands and
// the fault knobs belong to the server around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "answer.h"
#include "mesh.h"
#include "simulator.h"

namespace vorn_sim {

// Where the commands' events go: to every attached client.
class event_sink {
public:
	virtual void event(std::string_view text) = 0;
	virtual void event_later(int ms, std::string text) = 0;

protected:
	~event_sink() = default;
};

class command_handler {
public:
	command_handler(const options &opts, mesh_state &mesh, event_sink &events)
		: opts_(opts), mesh_(mesh), events_(events)
	{
	}

	// Builds the answer to one command datagram (never empty, never '<'
	// first, except ECHO of an empty token).
	void handle(std::string_view cmd, answer &a);

	// One periodic event: a client's signal drifts.
	void periodic_event(unsigned step);

	// "SIM associate|disassociate|connect_fail ...": a client joins, leaves
	// or fails to connect, with its event. The answer, or nullopt when key
	// names none of them.
	std::optional<std::string> client_knob(std::string_view key, std::string_view args);

private:
	const options &opts_;
	mesh_state &mesh_;
	event_sink &events_;
};

} // namespace vorn_sim
