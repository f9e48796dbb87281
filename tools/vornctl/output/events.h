// SPDX-License-Identifier: MIT
// The daemon's event datagrams, "<N>NAME FIELD...", taken apart: the level,
// the name and the fields, named where docs/simulator.md names them.
#pragma once

#include <json-c/json.h>

#include <stddef.h>

namespace vornctl {

// The event as one JSON object: time, level, event, its fields by name (or
// args, a list, for an event without named fields) and raw. A datagram
// that is not an event has only time and raw. The caller owns it.
json_object *event_json(const char *datagram, size_t len, const char *time);

// The event's name into out ("" for a datagram that is not an event).
void event_name(const char *datagram, size_t len, char *out, size_t size);

// The names of the events docs/simulator.md documents, by index; null
// past the last.
const char *documented_event(size_t i);

// True when name matches pattern: the same name, or a prefix ending in '*'.
bool name_matches(const char *name, const char *pattern);

// The wall-clock time now, UTC, as 2026-01-31T12:34:56.789Z.
void timestamp_now(char *out, size_t size);

} // namespace vornctl
