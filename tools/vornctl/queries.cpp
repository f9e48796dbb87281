// Value queries: the daemon's role, connection and backhaul state, the
// client database and the interface answers; and `status`, which shows
// them all with a summary of the topology.
#include "handlers.h"

#include "daemon.h"
#include "decode.h"
#include "topology.h"

#include "cmd/frame.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace rows = vorn::commands;

namespace {

// One value query: its row, the fields it decodes into obj, and the same
// as one line for people.
struct value_query {
	const char *label;
	const vorn::command &row;
	void (*decode)(const answer &a, json_object *obj, text_buf &line);
};

const uint8_t *bytes_of(const answer &a)
{
	return reinterpret_cast<const uint8_t *>(a.bytes);
}

void coded(json_object *obj, text_buf &line, const char *key, int value, const char *name)
{
	char name_key[64];
	snprintf(name_key, sizeof name_key, "%s_name", key);
	json_object_object_add(obj, key, json_object_new_int(value));
	json_object_object_add(obj, name_key, json_object_new_string(name));
	line.printf(*name != '\0' ? "%d (%s)" : "%d", value, name);
}

void decode_role(const answer &a, json_object *obj, text_buf &line)
{
	const int role = vorn::answer_signed_byte(bytes_of(a), a.len, 0);
	coded(obj, line, "role", role, role_name(role));
}

// Byte 0: this device's connection; byte 4: the agents connected to it.
void decode_conn_status(const answer &a, json_object *obj, text_buf &line)
{
	const int connected = vorn::answer_signed_byte(bytes_of(a), a.len, 0);
	const int agents = vorn::answer_signed_byte(bytes_of(a), a.len, 4);
	coded(obj, line, "connection", connected, conn_status_name(connected));
	json_object_object_add(obj, "agents_connected", json_object_new_int(agents));
	line.printf(", agents connected: %d", agents);
}

void decode_bh_status(const answer &a, json_object *obj, text_buf &line)
{
	const int status = vorn::answer_byte(bytes_of(a), a.len, 0);
	coded(obj, line, "bh_status", status, bh_status_name(status));
}

void decode_bh_type(const answer &a, json_object *obj, text_buf &line)
{
	const int type = vorn::answer_byte(bytes_of(a), a.len, 0);
	coded(obj, line, "bh_type", type, bh_type_name(type));
}

const value_query role_query = {"role", rows::role, decode_role};
const value_query conn_status_query = {"connection", rows::conn_status, decode_conn_status};
const value_query bh_status_query = {"backhaul", rows::bh_conn_status, decode_bh_status};
const value_query bh_type_query = {"backhaul type", rows::bh_conn_type, decode_bh_type};

// Asks q; on success its fields are in obj and its line in line.
bool ask_value(invocation &inv, const value_query &q, json_object *obj, text_buf &line)
{
	datagram_answer a;
	if (!ask(inv, q.row.shape.kind, q.row.format, strlen(q.row.format), a))
		return false;
	q.decode(a, obj, line);
	return true;
}

void run_value(invocation &inv, const value_query &q)
{
	text_buf line;
	if (ask_value(inv, q, inv.r.doc, line))
		inv.r.text.printf("%s: %s\n", q.label, line.c_str());
}

constexpr size_t client_db_capacity = rows::client_db_max_records * rows::client_record_size;

// The client records as a JSON list and a table; false when the query failed.
bool ask_clients(invocation &inv, json_object *list, table_text &table)
{
	char *buf = static_cast<char *>(malloc(client_db_capacity + 1));
	if (buf == nullptr) {
		fail(inv.r, exit_failed, "%s: out of memory", inv.cmd->name);
		return false;
	}
	answer a(buf, client_db_capacity);
	const bool ok = ask(inv, rows::client_db.shape.kind, rows::client_db.format, strlen(rows::client_db.format), a);
	if (ok) {
		header_row(client_layout, table);
		for (size_t at = 0; at + rows::client_record_size <= a.len; at += rows::client_record_size) {
			json_object *client = json_object_new_object();
			decode_record(bytes_of(a) + at, rows::client_record_size, client_layout, client, table);
			json_object_array_add(list, client);
		}
	}
	free(buf);
	return ok;
}

} // namespace

void run_role(invocation &inv)
{
	run_value(inv, role_query);
}

void run_conn_status(invocation &inv)
{
	run_value(inv, conn_status_query);
}

void run_bh_status(invocation &inv)
{
	run_value(inv, bh_status_query);
}

void run_bh_type(invocation &inv)
{
	run_value(inv, bh_type_query);
}

namespace {

// The client records name their device by its place in the topology
// report; the table and the records get its name.
void name_devices(invocation &inv, json_object *list, table_text &table)
{
	topology t;
	if (!read_topology(inv, t))
		return;
	int column = 0;
	while (column < client_layout.count && strcmp(client_layout.fields[column].name, "device") != 0)
		column++;
	for (size_t i = 0; i < json_object_array_length(list); i++) {
		json_object *client = json_object_array_get_idx(list, i);
		const int index = json_object_get_int(json_object_object_get(client, "device"));
		json_object *device = json_object_array_get_idx(t.devices, static_cast<size_t>(index));
		if (device == nullptr)
			continue;
		const char *name = json_object_get_string(json_object_object_get(device, "name"));
		json_object_object_add(client, "device_name", json_object_new_string(name));
		table.set(static_cast<int>(i) + 1, column, name);
	}
}

} // namespace

void run_clients(invocation &inv)
{
	json_object *list = json_object_new_array();
	table_text table;
	if (ask_clients(inv, list, table)) {
		name_devices(inv, list, table);
		put_int(inv.r, "count", static_cast<int64_t>(json_object_array_length(list)));
		put(inv.r, "clients", json_object_get(list));
		if (json_object_array_length(list) == 0)
			inv.r.text.printf("no clients\n");
		else
			table.render(inv.r.text);
	}
	json_object_put(list);
}

void run_interfaces(invocation &inv)
{
	const vorn::command &row = *inv.cmd->row;
	datagram_answer a;
	if (!ask(inv, row.shape.kind, row.format, strlen(row.format), a))
		return;
	json_object *list = json_object_new_array();
	table_text table;
	header_row(interface_layout, table);
	const size_t count = a.len > 0 ? bytes_of(a)[0] : 0;
	for (size_t i = 0; i < count; i++) {
		const size_t at = 1 + i * interface_entry_size;
		if (at + interface_entry_size > a.len)
			break;
		json_object *entry = json_object_new_object();
		decode_record(bytes_of(a) + at, interface_entry_size, interface_layout, entry, table);
		json_object_array_add(list, entry);
	}
	const size_t shown = json_object_array_length(list);
	put_int(inv.r, "count", static_cast<int64_t>(shown));
	put(inv.r, "interfaces", list);
	if (shown == 0)
		inv.r.text.printf("no interfaces\n");
	else
		table.render(inv.r.text);
}

namespace {

constexpr size_t status_label_width = 15;

void status_row(text_buf &text, const char *label, const char *value)
{
	text.printf("%s", label);
	text.pad_to(status_label_width);
	text.printf("%s\n", value);
}

// A failure that every further query would meet as well: no connection
// (no daemon, a socket of another user, no client socket), or one that
// would wait as long.
bool hopeless(int code)
{
	return !connected() || code == exit_timeout || code == exit_busy;
}

} // namespace

void run_status(invocation &inv)
{
	result &r = inv.r;
	status_row(r.text, "daemon", socket_address());
	put_str(r, "daemon", socket_address());
	const struct {
		const char *key;
		const value_query &q;
	} parts[] = {{"role", role_query},
		     {"connection", conn_status_query},
		     {"backhaul_status", bh_status_query},
		     {"backhaul_type", bh_type_query}};
	for (const auto &part : parts) {
		json_object *obj = json_object_new_object();
		text_buf line;
		if (ask_value(inv, part.q, obj, line)) {
			status_row(r.text, part.q.label, line.c_str());
			put(r, part.key, obj);
		} else {
			json_object_put(obj);
			status_row(r.text, part.q.label, "unavailable");
			put(r, part.key, nullptr);
			if (hopeless(r.code))
				return;
		}
	}

	json_object *list = json_object_new_array();
	table_text clients;
	if (ask_clients(inv, list, clients)) {
		char count[16];
		snprintf(count, sizeof count, "%zu", json_object_array_length(list));
		status_row(r.text, "clients", count);
		json_object *obj = json_object_new_object();
		json_object_object_add(obj, "count", json_object_new_int64(static_cast<int64_t>(json_object_array_length(list))));
		put(r, "clients", obj);
	} else {
		status_row(r.text, "clients", "unavailable");
		put(r, "clients", nullptr);
	}
	json_object_put(list);
	if (hopeless(r.code))
		return;

	topology t;
	if (read_topology(inv, t)) {
		char line[256];
		topology_line(t, line, sizeof line);
		status_row(r.text, "topology", line);
		json_object *topo = json_object_new_object();
		json_object_object_add(topo, "summary", json_object_new_string(line));
		json_object_object_add(topo, "devices", json_object_get(t.devices));
		put(r, "topology", topo);
		table_text table;
		topology_table(t, table);
		if (!table.empty()) {
			r.text.printf("\n");
			table.render(r.text);
		}
	} else {
		status_row(r.text, "topology", "unavailable");
		put(r, "topology", nullptr);
	}
}

} // namespace vornctl
