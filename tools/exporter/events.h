// SPDX-License-Identifier: MIT
// The daemon's events as the exporter sees them: counted by name, and
// whether one changes the mesh (and so asks for a collection). RSSI
// reports change values, not the mesh; the simulator's heartbeats and
// bursts change nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vorn_exporter {

constexpr size_t event_name_max = 32;
constexpr size_t event_names_max = 64; // further names are counted as "other"

enum class steer { none, client, backhaul };

struct event_count {
	char name[event_name_max + 1];
	uint64_t count;
};

struct event_counts {
	event_count rows[event_names_max + 1] = {}; // the last row: "other"
	size_t used = 0;
	uint64_t client_steers = 0;
	uint64_t backhaul_steers = 0;

	event_counts(); // the known names, at 0
};

// The event's name ("<3>CLIENT-STEERED a b c": "CLIENT-STEERED") into out;
// "other" when it has none of the characters a name may hold.
void event_name(const char *text, size_t len, char out[event_name_max + 1]);

bool changes_mesh(const char *name);

// Counts one event; returns its name's row.
void count_event(event_counts &c, const char *name);

} // namespace vorn_exporter
