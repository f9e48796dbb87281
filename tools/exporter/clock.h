// SPDX-License-Identifier: MIT
// The exporter's clocks: the monotonic one for its deadlines, the real one
// for what it reports.
#pragma once

#include <stdint.h>
#include <time.h>

namespace vorn_exporter {

inline int64_t now_ms()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

inline double monotonic_seconds()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline struct timespec real_now()
{
	struct timespec t;
	clock_gettime(CLOCK_REALTIME, &t);
	return t;
}

inline double seconds_of(const struct timespec &t)
{
	return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace vorn_exporter
