// SPDX-License-Identifier: MIT
// The resident exporter: one event-loop handle attached for the daemon's
// events, one poll loop over it, the broker's socket and the stop signals.
// It collects the mesh every interval and after the events that change it
// (at most once a second), writes the textfile and sends the document and
// the notifications to the broker.
#pragma once

#include "options.h"

namespace vorn_exporter {

// Runs until SIGINT or SIGTERM (0) or a failure it cannot go on from (1).
int run_exporter(const options &o);

} // namespace vorn_exporter
