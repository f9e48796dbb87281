// SPDX-License-Identifier: MIT
// Exit codes of vornctl; documented in --help and in vornctl(1).
#pragma once

#include "vorn_interface.h"

// A limit of the library's, in seconds, as text for a message: "10 s".
#define VORNCTL_SECONDS(n) VORNCTL_SECONDS_(n)
#define VORNCTL_SECONDS_(n) #n " s"
#define VORNCTL_NUMBER(n) VORNCTL_NUMBER_(n)
#define VORNCTL_NUMBER_(n) #n

namespace vornctl {

enum exit_code : int {
	exit_ok = 0,
	exit_failed = 1,    // the daemon refused, or the command failed
	exit_usage = 2,     // bad command line
	exit_no_daemon = 3, // nothing listens at the socket, or the simulator did not start
	exit_no_answer = 4, // the daemon did not answer in time, or a --timeout that fails the run passed
	exit_busy = 5,      // the daemon's socket stayed full for the whole retry window
	exit_signal = 128,  // plus the signal's number: ended by SIGINT, SIGTERM, SIGHUP, SIGPIPE
};

} // namespace vornctl
