// SPDX-License-Identifier: MIT
// The subcommands' handlers, by family.
#pragma once

#include "vornctl.h"

#include "cmd/frame.h"

namespace vornctl {

// settings.cpp: rows whose arguments go into their format as texts, and
// the few with values of their own form.

// True when text t, formatted for row from the n texts (named by names),
// was not cut; otherwise the usage error names the first text that does
// not fit the room the row leaves for them.
bool text_fits(invocation &inv, const vorn::command &row, vorn::command_text t, const char *const *texts,
	       const char *const *names, int n);
void run_text_row(invocation &inv);
void run_steering(invocation &inv);
void run_bss_role(invocation &inv);
void run_enrollee_bh(invocation &inv);
void run_priority(invocation &inv);
void run_send_data(invocation &inv);
void run_raw(invocation &inv);

// queries.cpp
void run_role(invocation &inv);
void run_conn_status(invocation &inv);
void run_bh_status(invocation &inv);
void run_bh_type(invocation &inv);
void run_clients(invocation &inv);
void run_interfaces(invocation &inv);
void run_status(invocation &inv);

// reports.cpp
void run_dump(invocation &inv);
void run_topology(invocation &inv);

// Makes the daemon write row's report and reads it whole, however long,
// into *text (malloc's, NUL-ended, *len bytes before the NUL; the caller
// frees it): at user_path (made absolute, and kept) or, when that is null,
// in a fresh file of vornctl's own that is removed however vornctl ends;
// the path used in path (dump_path_size bytes). False with inv.r's error
// set and *text null.
constexpr size_t dump_path_size = vorn::commands::max_dump_path_len + 1;
bool read_dump(invocation &inv, const vorn::command &row, const char *user_path, char **text, size_t *len,
	       char *path);

struct topology;
// The topology report, read through a fresh file and parsed into t.
bool read_topology(invocation &inv, topology &t);

// scans.cpp
void run_scan(invocation &inv);
void run_scan_result(invocation &inv);

// onboarding.cpp
void run_bh_reset(invocation &inv);
void run_onboard(invocation &inv);

// monitor.cpp
void run_monitor(invocation &inv);
void run_wait(invocation &inv);

// clean_sockets.cpp
void run_clean_sockets(invocation &inv);

// capture.cpp
void run_capture(invocation &inv);

// rpcd.cpp
void run_rpcd(invocation &inv);

// Calls method with the arguments object in input (len bytes, NUL after
// them); the document of the call, or of the error. The caller owns it.
json_object *rpcd_call(const char *method, const char *input, size_t len, unsigned timeout_sec);

} // namespace vornctl
