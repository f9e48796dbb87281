// SPDX-License-Identifier: MIT
// The exporter's clocks: the monotonic one for its deadlines and the
// collections' wall time, the real one for what it reports, and its own
// processor time.
#pragma once

#include <stdint.h>
#include <time.h>

namespace vorn_exporter {

inline struct timespec clock_now(clockid_t clock)
{
	struct timespec t;
	clock_gettime(clock, &t);
	return t;
}

inline double seconds_of(const struct timespec &t)
{
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline int64_t now_ms()
{
	const struct timespec t = clock_now(CLOCK_MONOTONIC);
	return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

inline double monotonic_seconds()
{
	return seconds_of(clock_now(CLOCK_MONOTONIC));
}

inline struct timespec real_now()
{
	return clock_now(CLOCK_REALTIME);
}

inline double cpu_seconds()
{
	return seconds_of(clock_now(CLOCK_PROCESS_CPUTIME_ID));
}

} // namespace vorn_exporter
