// SPDX-License-Identifier: MIT
// The metrics of one collection in Prometheus' text format, for
// node-exporter's textfile collector: every family with HELP and TYPE,
// base units in the names, _total for counters, a value of 0 written as 0.
#pragma once

#include "events.h"
#include "text_out.h"

#include <stdint.h>

namespace vorn_exporter {

struct metrics_input {
	bool daemon_up = false;
	// The last collection's reports; null while the daemon is gone or
	// before the first collection: the mesh's families are left out then.
	const char *de_report = nullptr;
	const char *topology_report = nullptr;
	int role = -1;           // GET role: 0 unconfigured, 1 controller, 2 agent; -1 unknown
	int mesh_connected = -1; // CONN_STATUS's two values; -1 unknown
	int agents_connected = -1;
	bool per_client = false;
	const event_counts *events = nullptr;
	uint64_t mqtt_dropped = 0;
	int mqtt_connected = -1; // -1: no broker configured
	uint64_t mqtt_queued = 0;
	uint64_t collections = 0;
	uint64_t collection_errors = 0;
	double collection_duration_s = 0;
	double collection_timestamp_s = 0; // 0: none yet
};

// The whole text into out (cleared first). False on out of memory.
bool write_metrics(const metrics_input &in, text_out &out);

} // namespace vorn_exporter
