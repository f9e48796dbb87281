// SPDX-License-Identifier: MIT
// Value queries: the daemon's role, connection and backhaul state, the
// client database and the interface answers; and `status`, which shows
// them all with a summary of the topology.
#include "handlers/handlers.h"

#include "daemon/daemon.h"
#include "output/decode.h"
#include "output/topology.h"

#include "cmd/frame.h"

#include <initializer_list>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace rows = vorn::commands;

namespace {

// One value query: its row, the member its code goes under, and the fields
// it decodes, each written once for both forms (its text is one line).
struct value_query {
	const char *label;
	const char *key;
	const vorn::command &row;
	void (*decode)(const answer &a, fields f);
};

const uint8_t *bytes_of(const answer &a)
{
	return reinterpret_cast<const uint8_t *>(a.bytes);
}

// A code and its name: "1 (controller)", or the bare code when it has none.
void coded(fields f, const char *key, int value)
{
	char name_key[64];
	snprintf(name_key, sizeof name_key, "%s_name", key);
	const char *name = status_value_name(key, value);
	print_int(f, key, "%lld", value);
	print_str(f, name_key, *name != '\0' ? " (%s)" : "%.0s", name);
}

void decode_role(const answer &a, fields f)
{
	coded(f, "role", vorn::answer_signed_byte(bytes_of(a), a.len, 0));
}

// Byte 0: this device's connection; byte 4: the agents connected to it.
void decode_conn_status(const answer &a, fields f)
{
	coded(f, "connection", vorn::answer_signed_byte(bytes_of(a), a.len, 0));
	print_int(f, "agents_connected", ", agents connected: %lld", vorn::answer_signed_byte(bytes_of(a), a.len, 4));
}

void decode_bh_status(const answer &a, fields f)
{
	coded(f, "bh_status", vorn::answer_byte(bytes_of(a), a.len, 0));
}

void decode_bh_type(const answer &a, fields f)
{
	coded(f, "bh_type", vorn::answer_byte(bytes_of(a), a.len, 0));
}

const value_query role_query = {"role", "role", rows::role, decode_role};
const value_query conn_status_query = {"connection", "connection", rows::conn_status, decode_conn_status};
const value_query bh_status_query = {"backhaul", "bh_status", rows::bh_conn_status, decode_bh_status};
const value_query bh_type_query = {"backhaul type", "bh_type", rows::bh_conn_type, decode_bh_type};

// Asks q; on success its fields are in f.
bool ask_value(invocation &inv, const value_query &q, fields f)
{
	datagram_answer a;
	if (!ask(inv, q.row.shape.kind, q.row.format, strlen(q.row.format), a))
		return false;
	q.decode(a, f);
	return true;
}

void run_value(invocation &inv, const value_query &q)
{
	text_buf line;
	if (ask_value(inv, q, fields(inv.r.doc, line)))
		print_text(inv.r, "%s: %s\n", q.label, line.c_str());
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

// The records (list, taken) under key, with their count; for people their
// table, or a line that there are none.
void print_records(result &r, const char *key, json_object *list, const table_text &table)
{
	const size_t n = json_object_array_length(list);
	put_int(r, "count", static_cast<int64_t>(n));
	if (n == 0) {
		print_value(r, key, list, "no %s\n", key);
		return;
	}
	put(r, key, list);
	print_table(r, table);
}

// The index of the device column of the client table.
int device_column()
{
	int column = 0;
	while (column < client_layout.count && strcmp(client_layout.fields[column].name, "device") != 0)
		column++;
	return column;
}

// The client records name their device by its place in the topology
// report; the table and the records get its name.
void name_devices(const topology &t, json_object *list, table_text &table)
{
	const int column = device_column();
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

const char *member_text(json_object *obj, const char *key)
{
	return json_object_get_string(json_object_object_get(obj, key));
}

// Whether obj's member key is text; a report's line may lack any.
bool member_is(json_object *obj, const char *key, const char *text)
{
	const char *v = member_text(obj, key);
	return v != nullptr && text != nullptr && strcmp(v, text) == 0;
}

// Whether one of the first n records of list is the client mac.
bool listed(json_object *list, size_t n, const char *mac)
{
	for (size_t i = 0; i < n; i++)
		if (member_is(json_object_array_get_idx(list, i), "mac", mac))
			return true;
	return false;
}

// The place of the device named name in the report, and its BSS bssid's channel.
int device_index(const topology &t, const char *name, const char *bssid, json_object **channel)
{
	*channel = nullptr;
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		if (!member_is(d, "name", name))
			continue;
		json_object *bsses = json_object_object_get(d, "bsses");
		for (size_t j = 0; j < json_object_array_length(bsses); j++)
			if (member_is(json_object_array_get_idx(bsses, j), "bssid", bssid))
				*channel = json_object_object_get(json_object_array_get_idx(bsses, j), "channel");
		return static_cast<int>(i);
	}
	return -1;
}

// A client of the topology report as a record of the database, field by
// field of the same name: what the report does not tell (the flags, the
// rates) is null, "-" in the table.
json_object *record_from_topology(const topology &t, json_object *c, table_text &table)
{
	json_object *channel;
	json_object *device =
		json_object_new_int(device_index(t, member_text(c, "device"), member_text(c, "bssid"), &channel));
	json_object *record = json_object_new_object();
	table.new_row();
	for (int i = 0; i < client_layout.count; i++) {
		const char *name = client_layout.fields[i].name;
		json_object *v = strcmp(name, "device") == 0	? device
				 : strcmp(name, "channel") == 0 ? channel
								: json_object_object_get(c, name);
		json_object_object_add(record, name, json_object_get(v));
		table.cell(v != nullptr ? json_object_get_string(v) : "-");
	}
	json_object_put(device);
	return record;
}

// The database answers at most client_db_max_records records, while the
// topology report lists every client: a full answer is followed by the
// report's clients that it did not hold. How many came from the report.
size_t add_beyond_database(const topology &t, json_object *list, table_text &table)
{
	const size_t from_db = json_object_array_length(list);
	if (from_db < rows::client_db_max_records)
		return 0;
	for (size_t i = 0; i < json_object_array_length(t.clients); i++) {
		json_object *c = json_object_array_get_idx(t.clients, i);
		if (!listed(list, from_db, member_text(c, "mac")))
			json_object_array_add(list, record_from_topology(t, c, table));
	}
	return json_object_array_length(list) - from_db;
}

enum class topology_read : unsigned char { not_tried, ok, failed };

// Every client: the database's records and those beyond its answer, each
// named by its device, when the topology report could be read into t (as
// *read says); false when the database's query failed. How many came from
// the report in *beyond.
bool ask_every_client(invocation &inv, topology &t, topology_read *read, json_object *list, table_text &table,
		      size_t *beyond)
{
	*beyond = 0;
	*read = topology_read::not_tried;
	if (!ask_clients(inv, list, table))
		return false;
	*read = read_topology(inv, t) ? topology_read::ok : topology_read::failed;
	if (*read == topology_read::ok) {
		*beyond = add_beyond_database(t, list, table);
		name_devices(t, list, table);
	}
	return true;
}

} // namespace

void run_clients(invocation &inv)
{
	json_object *list = json_object_new_array();
	table_text table;
	topology t;
	topology_read read;
	size_t beyond;
	if (ask_every_client(inv, t, &read, list, table, &beyond)) {
		put_int(inv.r, "from_topology", static_cast<int64_t>(beyond));
		print_records(inv.r, "clients", json_object_get(list), table);
		if (beyond > 0)
			print_text(inv.r, "(%zu beyond the client database's %zu from the topology report: no flags or rates)\n",
				   beyond, rows::client_db_max_records);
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
	print_records(inv.r, "interfaces", list, table);
}

namespace {

constexpr int status_label_width = 15;

// One row of status: a member of the document and its line for people.
void status_row(result &r, const char *key, json_object *value, const char *label, const char *text)
{
	print_value(r, key, value, "%-*s%s\n", status_label_width, label, text);
}

void unavailable(result &r, const char *key, const char *label)
{
	status_row(r, key, nullptr, label, "unavailable");
}

// A failure that every further query would meet as well: no connection
// (no daemon, a socket of another user, no client socket), or one that
// would wait as long.
bool hopeless(int code)
{
	return !connected() || code == exit_no_answer || code == exit_busy;
}

// The value queries' rows, their members those of the queries' own
// documents (null when one failed); false when the rest would fail as
// they did.
bool status_values(invocation &inv)
{
	result &r = inv.r;
	for (const value_query *q : {&role_query, &conn_status_query, &bh_status_query, &bh_type_query}) {
		text_buf line;
		if (ask_value(inv, *q, fields(r.doc, line))) {
			print_text(r, "%-*s%s\n", status_label_width, q->label, line.c_str());
			continue;
		}
		unavailable(r, q->key, q->label);
		if (hopeless(r.code))
			return false;
	}
	return true;
}

// The client records, as clients has them; for people their count.
bool status_clients(invocation &inv, topology &t, topology_read *read)
{
	json_object *list = json_object_new_array();
	table_text clients;
	size_t beyond;
	if (ask_every_client(inv, t, read, list, clients, &beyond)) {
		const size_t n = json_object_array_length(list);
		print_value(inv.r, "clients", json_object_get(list), "%-*s%zu\n", status_label_width, "clients", n);
	} else {
		unavailable(inv.r, "clients", "clients");
	}
	json_object_put(list);
	return !hopeless(inv.r.code);
}

// The topology, as status_clients read it, or read now when it did not try.
void status_topology(invocation &inv, topology &t, topology_read read)
{
	result &r = inv.r;
	if (read == topology_read::not_tried)
		read = read_topology(inv, t) ? topology_read::ok : topology_read::failed;
	if (read == topology_read::failed) {
		unavailable(r, "topology", "topology");
		return;
	}
	char line[256];
	topology_line(t, line, sizeof line);
	json_object *topo = json_object_new_object();
	json_object_object_add(topo, "summary", json_object_new_string(line));
	json_object_object_add(topo, "devices", json_object_get(t.devices));
	status_row(r, "topology", topo, "topology", line);
	table_text table;
	topology_table(t, table);
	if (!table.empty()) {
		print_text(r, "\n");
		print_table(r, table);
	}
}

} // namespace

void run_status(invocation &inv)
{
	status_row(inv.r, "daemon", json_object_new_string(socket_address()), "daemon", socket_address());
	topology t;
	topology_read read = topology_read::not_tried;
	if (status_values(inv) && status_clients(inv, t, &read))
		status_topology(inv, t, read);
}

} // namespace vornctl
