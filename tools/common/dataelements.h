// SPDX-License-Identifier: MIT
// The mesh in the standard data model: the document of the whole mesh, of
// one device or of one BSS, built from the daemon's DE and topology
// reports, and the notifications that its client events stand for. What
// each member comes from is in docs/dataelements.md. Built like the
// library: no exceptions, RTTI, std::string, new/delete or guarded statics.
#pragma once
#include <json-c/json.h>
#include <stddef.h>
#include <stdint.h>
#include <time.h>

namespace vorn_de {

// An RFC 3339 UTC time stamp with milliseconds, "2027-01-04T15:08:24.632Z", of t (CLOCK_REALTIME).
constexpr size_t time_stamp_size = 32;
void time_stamp(const struct timespec &t, char out[time_stamp_size]);

// What one collection read from the daemon. Texts are NUL-ended and may be any length.
struct sources {
	const char *de_report;       // the text of get_de_dump's report
	const char *topology_report; // the text of dump_topology_v1's report (nullptr: not read)
	const char *time_stamp;      // the collection's time, as time_stamp() writes it
};

// Which part of the mesh a document holds: everything (both nullptr), one device (its AL MAC),
// or one device's single BSS (device and bssid).
struct selection {
	const char *device = nullptr;
	const char *bssid = nullptr;
};

// Called once for each required member the reports do not carry (e.g. "Radio.Noise of radio
// 02:76:6e:10:00:00"): the document is still built, without inventing the value.
typedef void (*missing_cb)(const char *what, void *ctx);

// {"wfa-dataelements:Network": {...}} built from the reports; nullptr when the DE report is not
// one (its first line is not "de dump v1") or when the selection names no device/BSS in it
// (*unknown set true then), or on out of memory. The caller puts it with json_object_put.
json_object *document(const sources &s, const selection &sel, missing_cb missing, void *ctx, bool *unknown);

// The AL MACs of the devices of a DE report, in report order, as a JSON array of strings.
json_object *device_ids(const char *de_report);

// The standard model's notifications that one daemon event stands for, each
// {"eventTime": event_time, "wfa-dataelements:...Event": {...}}, appended to out (a JSON array).
// event is the event's text as the daemon sent it ("<3>STA-ASSOCIATED ..."), len bytes, not
// necessarily NUL-ended. Returns how many were appended: 0 for an event that has none.
int notifications(const char *event, size_t len, const char *event_time, json_object *out);

} // namespace vorn_de
