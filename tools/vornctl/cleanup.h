// What vornctl must undo however it ends (its client socket file, a report
// file of its own and its private directory, the simulator it started, an
// ATTACH), and the signals and time limit that end it early. Everything run
// from the handlers here is async-signal-safe: the library's waits carry on
// through signals, so a signal ends vornctl from its handler, not by
// returning into the wait.
#pragma once

#include "exit_codes.h"

#include <sys/types.h>

namespace vornctl {

void remember_client_socket(const char *path); // null: forget
void remember_report_file(const char *path);   // null: forget
void remember_private_dir(const char *path);   // removed after the report file; null: forget
void remember_simulator(pid_t pid);            // 0: forget
void remember_attached(int fd);                // -1: forget

// Sends DETACH on the connection remembered as attached, without waiting
// for the answer, and forgets it.
void detach_unanswered();

// Removes the files, sends DETACH where attached, ends the simulator.
void clean_up();

// SIGINT, SIGTERM, SIGHUP and SIGPIPE: clean up and exit 128 + the signal.
void end_on_signals();

// While set, the first SIGINT, SIGTERM or SIGHUP is handed to the caller's
// loop as a byte on the returned descriptor, and later ones are ignored, so
// that the loop can detach and print its summary; SIGPIPE (nobody reads the
// output any more) still ends vornctl at once. -1 when no pipe was had.
int catch_stop_signals();
void release_stop_signals();

// After sec seconds, prints prepared_out on stdout (may be empty) and
// prepared_err on stderr, cleans up and exits with code (4 by default;
// the rpcd bridge exits 0 once it printed its object). 0 disarms.
void arm_timeout(unsigned sec, const char *prepared_out, const char *prepared_err, int code = exit_timeout);
// The same after ms milliseconds; 0 or less disarms.
void arm_timeout_ms(long ms, const char *prepared_out, const char *prepared_err, int code = exit_timeout);
// What the armed time limit prints, changed without changing when it ends
// vornctl (a wait past its ATTACH has another reason than one before).
void retell_timeout(const char *prepared_out, const char *prepared_err);

} // namespace vornctl
