// SPDX-License-Identifier: MIT
#include "output/decode.h"

#include "bytes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace {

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

constexpr size_t max_text_field = 32;

const char *const band_names[] = {"2g", "5g", "6g"};
// The value queries' codes as the simulator implements them
// (docs/simulator.md's "Binary answers") and vornctl names them: the one
// table of them, which vornctl(1) lists.
const status_value status_values[] = {
	{"role", 0, "unconfigured", "no Multi-AP role yet"},
	{"role", 1, "controller", "the mesh's controller"},
	{"role", 2, "agent", "an agent of the mesh"},
	{"connection", 0, "disconnected", "not connected to the mesh"},
	{"connection", 1, "connected", "connected (the controller always is)"},
	{"bh_status", 0, "down", "the backhaul link is down"},
	{"bh_status", 1, "up", "the backhaul link is up"},
	{"bh_status", 2, "none", "no backhaul: the mesh's root"},
	{"bh_type", 0, "none", "no backhaul link (the controller)"},
	{"bh_type", 1, "wifi", "a Wi-Fi backhaul"},
	{"bh_type", 2, "ethernet", "an Ethernet backhaul"},
};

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
		char text[max_text_field + 1];
		const size_t len = strnlen(reinterpret_cast<const char *>(p), f.size < max_text_field ? f.size : max_text_field);
		memcpy(text, p, len);
		text[len] = '\0';
		json_object_object_add(obj, f.name, json_object_new_string(text));
		table.cell(text);
		return;
	}
	case field_type::band: {
		const char *name = name_in(band_names, p[0]);
		json_object_object_add(obj, f.name, json_object_new_string(name));
		if (*name != '\0')
			table.cell(name);
		else
			table.cellf("%u", p[0]);
		return;
	}
	case field_type::s8: {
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
		json_object_object_add(obj, f.name, json_object_new_int64(v));
		table.cellf("%u", v);
		return;
	}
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
		if (f.offset + f.size > len)
			break;
		decode_one(f, record + f.offset, obj, table);
	}
}

const char *band_name(int code)
{
	return name_in(band_names, code);
}

const status_value *status_value_at(size_t i)
{
	return i < sizeof status_values / sizeof status_values[0] ? &status_values[i] : nullptr;
}

const char *status_value_name(const char *member, long code)
{
	for (const status_value &v : status_values)
		if (strcmp(v.member, member) == 0 && v.code == code)
			return v.name;
	return "";
}

} // namespace vornctl
