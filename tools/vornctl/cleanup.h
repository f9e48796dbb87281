// SPDX-License-Identifier: MIT
// What vornctl must undo however it ends (a report file of its own and its
// private directory, the simulator it started, the event-loop handle), and
// the signals that end it early: the one place that ends a run early, below
// the daemon's code and the wait loop alike. Everything run from the
// handlers here is async-signal-safe. The library's event-loop handle
// removes its own socket files and detaches only when it is closed, so
// while one is open a signal is handed to the loop that waits on it
// instead of ending vornctl from the handler.
#pragma once

#include "exit_codes.h"

#include <sys/types.h>

struct vorn_async;

namespace vornctl {

void remember_client_socket(const char *path); // a blocking connection's; null: forget
void remember_report_file(const char *path);   // null: forget
void remember_private_dir(const char *path);   // removed after the report file; null: forget
void remember_simulator(pid_t pid);            // 0: forget
void remember_handle(vorn_async *h);           // the open event-loop handle; null: forget

// Removes the files and ends the simulator.
void clean_up();

// Ends vornctl with code now, from outside a signal handler: closes the
// handle (which removes its socket files and detaches), cleans up and
// waits for the simulator to end.
[[noreturn]] void end_now(int code);
// Ends vornctl for the stop signal caught, with 128 + the signal.
[[noreturn]] void end_on_stop();

// SIGINT, SIGTERM, SIGHUP and SIGPIPE: clean up and exit 128 + the signal,
// unless they are caught.
void end_on_signals();

// From this call to its release_stop_signals (they nest), the first of
// those signals is handed over as a byte on the returned descriptor and
// stop_signal() says which; later ones are ignored. -1 when no pipe was
// had, and the signals still end vornctl at once.
int catch_stop_signals();
// Ends one catch_stop_signals. forget: the caller's loop has ended on the
// signal caught, which ends nothing else, and the stop signals that come
// after it are ignored for the rest of the run; otherwise it stays for the
// caller to act on (stop_signal).
void release_stop_signals(bool forget = true);
// The signal caught and not yet forgotten; 0: none.
int stop_signal();
// The descriptor of catch_stop_signals; -1 before the first.
int stop_fd();

} // namespace vornctl
