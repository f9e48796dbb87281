// The subcommands' handlers, by family.
#pragma once

#include "vornctl.h"

namespace vornctl {

// settings.cpp: rows whose arguments go into their format as texts, and
// the few with values of their own form.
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

// Makes the daemon write row's report and reads it into buf (room for
// max_report_size and a NUL): at user_path (made absolute, and kept) or,
// when that is null, in a fresh file of vornctl's own that is removed
// however vornctl ends. False with inv.r's error set.
bool read_dump(invocation &inv, const vorn::command &row, const char *user_path, char *buf, size_t *len);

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

} // namespace vornctl
