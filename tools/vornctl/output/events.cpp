// SPDX-License-Identifier: MIT
#include "output/events.h"

#include "bytes.h"
#include "dataelements.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace vornctl {

namespace {

struct named_event {
	const char *name;
	const char *fields[3]; // null after the last
};

const named_event named_events[] = {
	{"CLIENT-STEERED", {"sta", "from_bssid", "to_bssid"}},
	{"BH-STEERED", {"agent", "from_bssid", "to_bssid"}},
	{"CHANNEL-SWITCHED", {"al_mac", "band", "channel"}},
	{"BSS-ROLE", {"bssid", "role"}},
	{"WPS-PBC-ACTIVE", {"ifname"}},
	{"CONFIG-RENEW", {"device"}},
	{"CH-SCAN-DONE", {"arg"}},
	{"CH-PLAN-DONE", {"arg"}},
	{"CLIENT-RSSI", {"sta", "rssi"}},
	{"HEARTBEAT", {"n"}},
	{"BURST", {"seq", "part"}},
};

// The base of the fields that are numbers in the JSON form; 0 for a text.
// A BSS's role bits come as two hex digits, and are the number that the
// topology and the interface answers give.
int numeric_base(const char *field)
{
	if (strcmp(field, "role") == 0)
		return 16;
	const bool decimal = strcmp(field, "rssi") == 0 || strcmp(field, "channel") == 0 || strcmp(field, "n") == 0 ||
			     strcmp(field, "seq") == 0;
	return decimal ? 10 : 0;
}

const named_event *named(const char *name)
{
	for (const named_event &e : named_events)
		if (strcmp(e.name, name) == 0)
			return &e;
	return nullptr;
}

} // namespace

const char *documented_event(size_t i)
{
	return i < sizeof named_events / sizeof named_events[0] ? named_events[i].name : nullptr;
}

namespace {

// The level digits after '<' up to '>'; -1 when the datagram is no event.
int level_of(const char *d, size_t len, size_t *body)
{
	if (len < 3 || d[0] != '<')
		return -1;
	int level = 0;
	size_t i = 1;
	for (; i < len && d[i] >= '0' && d[i] <= '9' && i < 4; i++)
		level = level * 10 + (d[i] - '0');
	if (i == 1 || i >= len || d[i] != '>')
		return -1;
	*body = i + 1;
	return level;
}

json_object *field_value(const char *field, const char *word)
{
	const int base = field != nullptr ? numeric_base(field) : 0;
	char *end;
	const long v = base != 0 ? strtol(word, &end, base) : 0;
	if (base != 0 && *word != '\0' && *end == '\0')
		return json_object_new_int64(v);
	return json_object_new_string(word);
}

} // namespace

void event_name(const char *datagram, size_t len, char *out, size_t size)
{
	size_t body = 0;
	out[0] = '\0';
	if (level_of(datagram, len, &body) < 0)
		return;
	size_t n = 0;
	while (body + n < len && datagram[body + n] != ' ' && datagram[body + n] != '\0' && n + 1 < size) {
		out[n] = datagram[body + n];
		n++;
	}
	out[n] = '\0';
}

json_object *event_json(const char *datagram, size_t len, const char *time)
{
	json_object *e = json_object_new_object();
	json_object_object_add(e, "time", json_object_new_string(time));
	char *raw = static_cast<char *>(malloc(4 * len + 1));
	if (raw != nullptr)
		vorn_tools::escape_bytes(raw, datagram, len);
	size_t body = 0;
	const int level = level_of(datagram, len, &body);
	if (level >= 0) {
		// The words of the body, split in a copy.
		char *words = strndup(datagram + body, len - body);
		char *save = nullptr;
		const char *name = words != nullptr ? strtok_r(words, " \n", &save) : nullptr;
		json_object_object_add(e, "level", json_object_new_int(level));
		json_object_object_add(e, "event", json_object_new_string(name != nullptr ? name : ""));
		const named_event *ne = name != nullptr ? named(name) : nullptr;
		json_object *args = json_object_new_array();
		int i = 0;
		for (const char *w; name != nullptr && (w = strtok_r(nullptr, " \n", &save)) != nullptr; i++) {
			const char *field = ne != nullptr && i < 3 ? ne->fields[i] : nullptr;
			if (field != nullptr)
				json_object_object_add(e, field, field_value(field, w));
			else
				json_object_array_add(args, json_object_new_string(w));
		}
		if (json_object_array_length(args) > 0 || ne == nullptr)
			json_object_object_add(e, "args", args);
		else
			json_object_put(args);
		free(words);
	}
	json_object_object_add(e, "raw", json_object_new_string(raw != nullptr ? raw : ""));
	free(raw);
	return e;
}

bool name_matches(const char *name, const char *pattern)
{
	const size_t n = strlen(pattern);
	if (n > 0 && pattern[n - 1] == '*')
		return strncmp(name, pattern, n - 1) == 0;
	return strcmp(name, pattern) == 0;
}

void timestamp_now(char *out, size_t size)
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	char stamp[vorn_de::time_stamp_size];
	vorn_de::time_stamp(now, stamp);
	snprintf(out, size, "%s", stamp);
}

} // namespace vornctl
