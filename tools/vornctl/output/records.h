// SPDX-License-Identifier: MIT
// The daemon's texts of key=value words taken apart for the JSON form: the
// reports that are records a line (docs/simulator.md's "Dump reports") and
// the off-channel scan's results.
#pragma once

#include <json-c/json.h>

#include <stddef.h>

namespace vornctl {

// The report's first line as report, and each further line as a member of
// records: its key=value words as members (a decimal value as a number),
// its other words, in order, in words, and the lines indented below it in
// its own records.
void put_report_records(const char *report, size_t len, json_object *doc);

// A scan result, "RESULTS scan 5g ch=36 noise=-94 util=48 ...": kind (scan
// or noise), band, and channels, one object per ch= group with channel (a
// number, or null with the word in unknown when the daemon knew no such
// channel) and the group's other key=value words. False, and nothing
// added, for any other answer.
bool put_scan_results(const char *answer, size_t len, json_object *doc);

} // namespace vornctl
