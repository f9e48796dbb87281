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
const char *const role_names[] = {"unconfigured", "controller", "agent"};
const char *const conn_status_names[] = {"disconnected", "connected"};
const char *const bh_status_names[] = {"down", "up", "none"};
const char *const bh_type_names[] = {"none", "wifi", "ethernet"};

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

} // namespace vornctl
