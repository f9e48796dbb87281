// SPDX-License-Identifier: MIT
// The topology report (docs/simulator.md's "topology v1") taken apart: its
// devices with their backhaul parents, BSSs and clients; and the forms
// vornctl shows it in: a table, Graphviz DOT and a NetJSON NetworkGraph.
// Every form lists the devices in the report's order and the clients by
// MAC, so that two runs on an unchanged mesh print the same bytes.
#pragma once

#include "output/table_text.h"
#include "output/text_buf.h"

#include <json-c/json.h>

#include <stddef.h>

namespace vornctl {

struct topology {
	// One object per device: name, al_mac, role, connected, backhaul,
	// parent (the parent device's name, null for the root), parent_bssid,
	// rssi (of a Wi-Fi backhaul, else null), bsses (a list) and clients (a count).
	json_object *devices = json_object_new_array();
	// One object per client: mac, bssid, rssi, band, connected_s, device (its name).
	json_object *clients = json_object_new_array();
	int lines = 0;

	topology() = default;
	~topology()
	{
		json_object_put(devices);
		json_object_put(clients);
	}
	topology(const topology &) = delete;
	topology &operator=(const topology &) = delete;
};

void parse_topology(const char *report, topology &t);

// "4 devices (1 controller, 3 agents, 3 connected), 6 clients", or the
// count of report lines when none names a device; into out.
void topology_line(const topology &t, char *out, size_t size);

// One row per device under a header; nothing when there is no device.
void topology_table(const topology &t, table_text &table);

// The mesh as a Graphviz digraph: devices labelled with their name and AL
// MAC (the controller filled, a device not connected dashed), backhaul links
// labelled with their type and RSSI, and with_clients the clients on their
// BSS's device.
void topology_dot(const topology &t, bool with_clients, text_buf &out);

// The mesh as a NetJSON NetworkGraph: devices as nodes (by AL MAC),
// backhaul links as links with type and rssi properties, and with_clients
// the clients as nodes linked to their device. The caller owns it.
json_object *topology_netjson(const topology &t, bool with_clients);

} // namespace vornctl
