// The daemon's binary answers: client records, interface answers and the
// codes of the value queries; and the topology report's device lines. The
// layouts are the simulator's (docs/simulator.md); every offset and code
// table lives in decode.cpp, the only place to change when they change.
#pragma once

#include "table_text.h"

#include <json-c/json.h>

#include <stddef.h>
#include <stdint.h>

namespace vornctl {

enum class field_type : unsigned char { mac, u8, s8, u16le, u32le, text, band };

struct field {
	const char *name;
	size_t offset;
	size_t size;
	field_type type;
};

struct record_layout {
	const field *fields;
	int count;
};

extern const record_layout client_layout;
extern const record_layout interface_layout;

// Interface answer: a count byte, then that many entries of this size.
constexpr size_t interface_entry_size = 60;

// The layout's field names as a header row of table.
void header_row(const record_layout &layout, table_text &table);

// The fields of one record (len bytes; fields beyond it are left out) as
// members of obj and as a row of table.
void decode_record(const uint8_t *record, size_t len, const record_layout &layout, json_object *obj,
		   table_text &table);

// Names of the value queries' codes; "" for a code without a name.
const char *role_name(int role);
const char *conn_status_name(int status);
const char *bh_status_name(int status);
const char *bh_type_name(int type);

// The topology report in a few numbers: its "device" lines, and the "bss"
// and "client" lines under each.
struct topology_summary {
	int devices = 0;
	int agents = 0;
	int connected_agents = 0;
	int clients = 0;
	int lines = 0;
	json_object *list = json_object_new_array(); // one object per device
	table_text table;                            // one row per device, under a header

	topology_summary() = default;
	~topology_summary() { json_object_put(list); }
	topology_summary(const topology_summary &) = delete;
	topology_summary &operator=(const topology_summary &) = delete;
};

void summarise_topology(const char *report, topology_summary &s);

// "4 devices (1 controller, 3 agents, 3 connected), 6 clients", or the
// count of report lines when none names a device; into out.
void topology_line(const topology_summary &s, char *out, size_t size);

} // namespace vornctl
