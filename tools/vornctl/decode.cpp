/*
 * Turns what the daemon answers into two parallel forms, JSON members and table cells. Binary
 * records are driven by layout tables: header_row and decode_record walk the same field array, so
 * headings and cells line up, and decode_one converts each field by its type. The topology report
 * is text instead: summarise_topology reads it line by line, collecting totals and one JSON object
 * per device in the caller's topology_summary. Its table is filled only after the last line,
 * because a device's counts grow with the lines below it.
 */
#include "decode.h"

#include "bytes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace {

// Array order is both the JSON member order and the column order. Keep offsets ascending: decoding
// stops at the first field that does not fit the record.
const field client_fields[] = {
	{"mac", 0, 6, field_type::mac},
	{"bssid", 6, 6, field_type::mac},
	{"rssi", 12, 1, field_type::s8},
	{"band", 13, 1, field_type::band},
	{"channel", 14, 1, field_type::u8},
	{"flags", 15, 1, field_type::u8}, // bit 0: steering enabled
	{"connected_s", 16, 4, field_type::u32le},
	{"down_mbps", 20, 2, field_type::u16le},
	{"up_mbps", 22, 2, field_type::u16le},
	{"device", 24, 2, field_type::u16le},
};

// The last field ends at 28 + 32 = 60, which must stay equal to interface_entry_size.
const field interface_fields[] = {
	{"ifname", 0, 16, field_type::text},
	{"bssid", 16, 6, field_type::mac},
	{"channel", 22, 1, field_type::u8},
	{"opclass", 23, 1, field_type::u8},
	{"band", 24, 1, field_type::band},
	{"role", 25, 1, field_type::u8},
	{"txpower_pct", 26, 1, field_type::u8},
	{"clients", 27, 1, field_type::u8},
	{"ssid", 28, 32, field_type::text},
};

// In these tables the position is the code, so an entry may not be moved: band code 1 gives "5g".
const char *const band_names[] = {"2g", "5g", "6g"};
const char *const role_names[] = {"unconfigured", "controller", "agent"};
const char *const conn_status_names[] = {"disconnected", "connected"};
const char *const bh_status_names[] = {"down", "up", "none"};
const char *const bh_type_names[] = {"none", "wifi", "ethernet"};

// N comes from the array itself, so a longer table needs no change here. The sign is tested before
// the cast, as a negative code would otherwise become a huge index.
template <size_t N>
const char *name_in(const char *const (&names)[N], long code)
{
	return code >= 0 && static_cast<size_t>(code) < N ? names[code] : "";
}

void decode_one(const field &f, const uint8_t *p, json_object *obj, table_text &table)
{
	switch (f.type) {
	case field_type::mac: {
		char mac[vorn_tools::mac_text_size];
		vorn_tools::format_mac(mac, p);
		json_object_object_add(obj, f.name, json_object_new_string(mac));
		table.cell(mac);
		return;
	}
	case field_type::text: {
		// A text that fills its field has no NUL, so the length is bounded by the field's size.
		// JSON receives the bytes as they are, the table an escaped copy.
		const size_t len = strnlen(reinterpret_cast<const char *>(p), f.size);
		json_object_object_add(obj, f.name, json_object_new_string_len(reinterpret_cast<const char *>(p),
										 static_cast<int>(len)));
		// Room for four characters per byte of a 32-byte field, plus the NUL; a wider text field
		// needs a larger buffer.
		char shown[4 * 32 + 1];
		vorn_tools::escape_bytes(shown, p, len);
		table.cell(shown);
		return;
	}
	case field_type::band: {
		const char *name = name_in(band_names, p[0]);
		json_object_object_add(obj, f.name, json_object_new_string(name));
		// A band code without a name is an empty string in JSON, but the table shows its number.
		if (*name != '\0')
			table.cell(name);
		else
			table.cellf("%u", p[0]);
		return;
	}
	case field_type::s8: {
		// The cast restores the sign: byte 196 becomes -60.
		const int v = static_cast<int8_t>(p[0]);
		json_object_object_add(obj, f.name, json_object_new_int(v));
		table.cellf("%d", v);
		return;
	}
	case field_type::u8:
	case field_type::u16le:
	case field_type::u32le: {
		const uint32_t v = f.type == field_type::u8      ? p[0]
				   : f.type == field_type::u16le ? vorn_tools::read_le16(p)
								 : vorn_tools::read_le32(p);
		// A u32le value can exceed the range of a 32-bit signed int, hence the 64-bit JSON
		// integer.
		json_object_object_add(obj, f.name, json_object_new_int64(v));
		table.cellf("%u", v);
		return;
	}
	}
}

// The value of "key=value" among the blank-separated words of line (up to
// its end at eol) into out; "" when absent.
void value_of(const char *line, const char *eol, const char *key, char *out, size_t size)
{
	const size_t key_len = strlen(key);
	out[0] = '\0';
	for (const char *word = line; word < eol;) {
		const char *end = word;
		while (end < eol && *end != ' ')
			end++;
		// The length test keeps word[key_len] inside the word, and the '=' test stops a key from
		// matching a longer one that begins with it. For "role=agent" the value's length is 10 - 4
		// - 1 = 5. A value too long for out is cut to fit.
		if (static_cast<size_t>(end - word) > key_len && strncmp(word, key, key_len) == 0 && word[key_len] == '=') {
			snprintf(out, size, "%.*s", static_cast<int>(end - word - key_len - 1), word + key_len + 1);
			return;
		}
		word = end + 1;
	}
}

bool starts_with(const char *line, const char *prefix)
{
	return strncmp(line, prefix, strlen(prefix)) == 0;
}

void add_count(json_object *device, const char *key)
{
	// The key must already be there, as add_device puts it with 0; the number is then changed in
	// place.
	json_object *n = json_object_object_get(device, key);
	json_object_set_int(n, json_object_get_int(n) + 1);
}

void add_device(const char *line, const char *eol, topology_summary &s)
{
	const char *name = line + strlen("device ");
	const char *name_end = name;
	while (name_end < eol && *name_end != ' ')
		name_end++;
	char al_mac[32], role[32], backhaul[32], connected[8];
	value_of(line, eol, "al_mac", al_mac, sizeof al_mac);
	value_of(line, eol, "role", role, sizeof role);
	value_of(line, eol, "backhaul", backhaul, sizeof backhaul);
	value_of(line, eol, "connected", connected, sizeof connected);
	const bool is_connected = strcmp(connected, "1") == 0;
	if (strcmp(role, "agent") == 0) {
		s.agents++;
		// Adds 1 or 0, so a connected device that is not an agent does not count here.
		s.connected_agents += is_connected;
	}
	s.devices++;
	json_object *d = json_object_new_object();
	json_object_object_add(d, "name", json_object_new_string_len(name, static_cast<int>(name_end - name)));
	json_object_object_add(d, "al_mac", json_object_new_string(al_mac));
	json_object_object_add(d, "role", json_object_new_string(role));
	json_object_object_add(d, "backhaul", json_object_new_string(backhaul));
	json_object_object_add(d, "connected", json_object_new_boolean(is_connected));
	json_object_object_add(d, "bsses", json_object_new_int(0));
	json_object_object_add(d, "clients", json_object_new_int(0));
	// The list takes over the reference to d. One entry per increment of s.devices keeps devices -
	// 1 the index of the newest device.
	json_object_array_add(s.list, d);
}

// The device rows of the table, once the counts under each are known.
void tabulate_devices(topology_summary &s)
{
	s.table.new_row();
	static constexpr const char *header[] = {"device", "al_mac", "role", "backhaul", "connected", "bsses", "clients"};
	for (const char *h : header)
		s.table.cell(h);
	for (size_t i = 0; i < json_object_array_length(s.list); i++) {
		json_object *d = json_object_array_get_idx(s.list, i);
		s.table.new_row();
		static constexpr const char *texts[] = {"name", "al_mac", "role", "backhaul"};
		for (const char *key : texts)
			s.table.cell(json_object_get_string(json_object_object_get(d, key)));
		s.table.cell(json_object_get_boolean(json_object_object_get(d, "connected")) ? "yes" : "no");
		s.table.cellf("%d", json_object_get_int(json_object_object_get(d, "bsses")));
		s.table.cellf("%d", json_object_get_int(json_object_object_get(d, "clients")));
	}
}

} // namespace

const record_layout client_layout = {client_fields, sizeof client_fields / sizeof client_fields[0]};
const record_layout interface_layout = {interface_fields, sizeof interface_fields / sizeof interface_fields[0]};

void header_row(const record_layout &layout, table_text &table)
{
	table.new_row();
	for (int i = 0; i < layout.count; i++)
		table.cell(layout.fields[i].name);
}

void decode_record(const uint8_t *record, size_t len, const record_layout &layout, json_object *obj,
		   table_text &table)
{
	table.new_row();
	for (int i = 0; i < layout.count; i++) {
		const field &f = layout.fields[i];
		// A client record of 20 bytes yields seven fields: connected_s ends at exactly 20, while
		// down_mbps would need 22.
		if (f.offset + f.size > len)
			break;
		decode_one(f, record + f.offset, obj, table);
	}
}

const char *role_name(int role)
{
	return name_in(role_names, role);
}

const char *conn_status_name(int status)
{
	return name_in(conn_status_names, status);
}

const char *bh_status_name(int status)
{
	return name_in(bh_status_names, status);
}

const char *bh_type_name(int type)
{
	return name_in(bh_type_names, type);
}

void summarise_topology(const char *report, topology_summary &s)
{
	// Totals are added to what s holds, so s must come in fresh.
	for (const char *line = report; *line != '\0';) {
		const char *eol = strchr(line, '\n');
		if (eol == nullptr)
			eol = line + strlen(line);
		s.lines++;
		// The device that a "bss" or "client" line belongs to is the latest one above it; such
		// lines before the first device count only as lines.
		json_object *last =
			s.devices > 0 ? json_object_array_get_idx(s.list, static_cast<size_t>(s.devices - 1)) : nullptr;
		if (starts_with(line, "device ")) {
			add_device(line, eol, s);
		} else if (last != nullptr && starts_with(line, "  bss ")) {
			add_count(last, "bsses");
		} else if (last != nullptr && starts_with(line, "  client ")) {
			add_count(last, "clients");
			s.clients++;
		}
		// Staying on the NUL ends the loop, and a final newline adds no extra line: "a\nb\n"
		// counts as 2.
		line = *eol == '\0' ? eol : eol + 1;
	}
	if (s.devices > 0)
		tabulate_devices(s);
}

void topology_line(const topology_summary &s, char *out, size_t size)
{
	// The controller figure is what remains after the agents, so a device with any other role, or
	// none, falls into it.
	if (s.devices == 0)
		snprintf(out, size, "%d report lines", s.lines);
	else
		snprintf(out, size, "%d devices (%d controller, %d agents, %d connected), %d clients", s.devices,
			 s.devices - s.agents, s.agents, s.connected_agents, s.clients);
}

} // namespace vornctl
