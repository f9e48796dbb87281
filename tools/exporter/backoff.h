// SPDX-License-Identifier: MIT
// The broker's reconnection schedule: exponential from 1 s to 60 s with
// full jitter. The k-th wait (k from 1, the first wait after a loss
// included) is uniform in [0, min(60, 2^(k-1))] seconds, so that routers
// that lost one broker at the same moment come back spread over the bound
// instead of in the same second. A connection the broker accepted starts
// the schedule again.
#pragma once

#include <stdint.h>

namespace vorn_exporter {

constexpr unsigned backoff_cap_ms = 60000;

// A uniform 64-bit random number; ctx is the source's own.
typedef uint64_t (*random_source)(void *ctx);

// The upper bound of the k-th wait, in milliseconds (k >= 1).
unsigned backoff_bound_ms(unsigned k);

struct backoff {
	unsigned attempts = 0; // waits since the last accepted connection

	// The next wait in milliseconds, drawn from random.
	unsigned next_wait_ms(random_source random, void *ctx);
	void reset() { attempts = 0; }
};

// The system's random source (getrandom), for backoff and file names.
uint64_t system_random(void *unused);

} // namespace vorn_exporter
