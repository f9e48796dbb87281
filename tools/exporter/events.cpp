// SPDX-License-Identifier: MIT
#include "events.h"

#include "report_fields.h"

#include <string.h>

namespace vorn_exporter {

namespace {

// Turns event lines into names and tallies them in an event_counts. The table of known names says
// which ones change the mesh and which are steers. event_name() reduces a line to a name of at
// most 32 characters or "other"; changes_mesh() and count_event() look that result up, and
// count_event() copies new names unchecked, so it relies on that limit.
struct known_event {
	const char *name;
	bool changes_mesh;
	steer kind;
};

constexpr known_event known[] = {
	{"CLIENT-STEERED", true, steer::client},
	{"STA-ASSOCIATED", true, steer::none},
	{"STA-DISASSOCIATED", true, steer::none},
	{"STA-CONNECT-FAILED", false, steer::none},
	{"BH-STEERED", true, steer::backhaul},
	{"CHANNEL-SWITCHED", true, steer::none},
	{"BSS-ROLE", true, steer::none},
	{"CONFIG-RENEW", true, steer::none},
	{"WPS-PBC-ACTIVE", false, steer::none},
	{"CH-SCAN-DONE", false, steer::none},
	{"CH-PLAN-DONE", false, steer::none},
	{"CLIENT-RSSI", false, steer::none},
};

constexpr char other[] = "other";

const known_event *find_known(const char *name)
{
	for (const known_event &k : known)
		if (strcmp(k.name, name) == 0)
			return &k;
	return nullptr;
}

bool name_byte(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

event_counts::event_counts()
{
	for (const known_event &k : known) {
		strcpy(rows[used].name, k.name);
		rows[used++].count = 0;
	}
	// Keeps at least one row free for a name that is not in the table.
	static_assert(sizeof known / sizeof known[0] < event_names_max);
}

void event_name(const char *text, size_t len, char out[event_name_max + 1])
{
	const vorn_de::span line = vorn_de::event_line(text, len);
	size_t n = 0;
	while (n < line.len && name_byte(line.text[n]) && n < event_name_max)
		n++;
	// A name has to end at a space or at the line's end: "BSS-ROLE x" gives "BSS-ROLE", while
	// "BSS.ROLE" or a name over 32 characters gives "other".
	const bool whole = n >= line.len || line.text[n] == ' ';
	if (n == 0 || !whole) {
		strcpy(out, other);
		return;
	}
	memcpy(out, line.text, n);
	out[n] = '\0';
}

bool changes_mesh(const char *name)
{
	const known_event *k = find_known(name);
	return k != nullptr && k->changes_mesh;
}

void count_event(event_counts &c, const char *name)
{
	const known_event *k = find_known(name);
	if (k != nullptr && k->kind == steer::client)
		c.client_steers++;
	if (k != nullptr && k->kind == steer::backhaul)
		c.backhaul_steers++;
	for (size_t i = 0; i < c.used; i++) {
		if (strcmp(c.rows[i].name, name) == 0) {
			c.rows[i].count++;
			return;
		}
	}
	// The row after the 64 named ones takes "other", and new names once used has reached 64. It
	// lies beyond used, so the search above does not reach it.
	event_count *row = &c.rows[event_names_max];
	if (c.used < event_names_max && strcmp(name, other) != 0)
		row = &c.rows[c.used++];
	else if (row->name[0] == '\0')
		strcpy(row->name, other);
	if (row != &c.rows[event_names_max]) {
		strcpy(row->name, name);
		row->count = 0;
	}
	row->count++;
}

} // namespace vorn_exporter
