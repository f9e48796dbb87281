// SPDX-License-Identifier: MIT
#include "backoff.h"

#include <sys/random.h>
#include <time.h>

namespace vorn_exporter {

unsigned backoff_bound_ms(unsigned k)
{
	// 2^6 s passes the cap already: no shift beyond it.
	if (k > 7)
		return backoff_cap_ms;
	const unsigned bound = 1000u << (k - 1);
	return bound < backoff_cap_ms ? bound : backoff_cap_ms;
}

unsigned backoff::next_wait_ms(random_source random, void *ctx)
{
	if (attempts < ~0u)
		attempts++;
	const uint64_t span = backoff_bound_ms(attempts) + 1ull;
	return static_cast<unsigned>(random(ctx) % span);
}

uint64_t system_random(void *)
{
	uint64_t r = 0;
	if (getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r) {
		// Early in a boot: the clock's nanoseconds still spread the routers.
		struct timespec t;
		clock_gettime(CLOCK_REALTIME, &t);
		r = static_cast<uint64_t>(t.tv_nsec) * 0x9e3779b97f4a7c15ull ^ static_cast<uint64_t>(t.tv_sec);
	}
	return r;
}

} // namespace vorn_exporter
