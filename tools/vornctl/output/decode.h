// SPDX-License-Identifier: MIT
// The daemon's binary answers: client records, interface answers and the
// codes of the value queries. The layouts are the simulator's
// (docs/simulator.md); every offset and code table lives in decode.cpp, the
// only place to change when they change.
#pragma once

#include "output/table_text.h"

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

// The bands by their code (0 2g, 1 5g, 2 6g); "" past the last.
const char *band_name(int code);

// A code of the value queries (role, conn-status, bh-status, bh-type):
// the member it goes under, the code, its name and what it means.
struct status_value {
	const char *member;
	int code;
	const char *name;
	const char *meaning;
};

// The table of them, by index; null past the last.
const status_value *status_value_at(size_t i);

// The name of member's code; "" for a code without a name.
const char *status_value_name(const char *member, long code);

} // namespace vornctl
