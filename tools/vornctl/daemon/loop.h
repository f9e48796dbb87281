// SPDX-License-Identifier: MIT
// Where vornctl waits for the daemon when a run has a deadline or events:
// one poll on the library's event-loop handle and the stop signals (and,
// for monitor --exec, its children), bounded by the run's deadline. --timeout sets the deadline: each call's
// reply wait ends by it, and when it passes the run ends as the daemon's
// silence would end it.
#pragma once

#include "vornctl.h"

#include "os/msec.h"

#include <stdint.h>

namespace vornctl {

// Milliseconds from now to at (a vorn::now_ms time, the engine's clock),
// negative once it passed.
inline int32_t ms_until(vorn::msec at)
{
	return vorn::ms_until(at, vorn::now_ms());
}
// Milliseconds from since (a vorn::now_ms time) to now.
inline int32_t ms_since(vorn::msec since)
{
	return vorn::ms_since(since, vorn::now_ms());
}

// The run ends sec seconds from now (0: no deadline) with the reason fmt
// makes: its document or line and exit 4, or for the rpcd bridge its one
// object and exit 0.
void set_deadline(const invocation &inv, unsigned sec, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// The same deadline, another reason: a wait past its ATTACH.
void retell_deadline(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// From now on the same deadline is a limit the user set on a watch, no
// failure: it ends the wait of a caller that takes the stop signals
// (stops_mine) as a stop would, and the deadline is gone.
void deadline_ends_watch();
void clear_deadline();
// A command's own limit in seconds (0: none) within the run's --timeout:
// the shorter of the two that are set, so that --timeout S ends every run
// after S seconds.
long within_timeout(const invocation &inv, long own_sec);
// Milliseconds until the deadline, 0 once it has passed; -1: none.
long deadline_left_ms();
// Ends the run for its deadline.
[[noreturn]] void end_at_deadline();

// Waits until h (null: none) has work and does it (its callbacks run), or until fd is
// readable (-1: none) or ms have passed (-1: no limit). The deadline ends
// the run, and so does a stop signal unless stops_mine: true then tells
// the caller that one came, or that the deadline of a watch passed.
bool wait_once(vorn_async *h, int fd, long ms, bool stops_mine = false);
// Waits ms milliseconds; a stop signal and the deadline end it as they end
// an answer's wait.
void pause_ms(long ms);

} // namespace vornctl
