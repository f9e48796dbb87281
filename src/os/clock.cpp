// SPDX-License-Identifier: MIT
#include "vorn_interface.h"
#include "os/atomic.h"
#include "os/pause.h"

#include <errno.h>
#include <time.h>

namespace {

// The clock os_get_reltime reads. It only ever steps down, boot-time to
// monotonic to real-time; the clock ids happen to fall in that order.
vorn::atomic_int clock_selection{CLOCK_BOOTTIME};

int next_lower_clock(int id)
{
	return id == CLOCK_BOOTTIME ? CLOCK_MONOTONIC : CLOCK_REALTIME;
}

void step_down_to(int id)
{
	int current = clock_selection.load();
	while (current > id && !clock_selection.compare_exchange_weak(current, id)) {
	}
}

} // namespace

int os_get_reltime(struct os_reltime *t)
{
	for (int id = clock_selection.load();; id = next_lower_clock(id)) {
		struct timespec ts;
		if (clock_gettime(id, &ts) == 0) {
			t->sec = static_cast<int32_t>(ts.tv_sec);
			t->usec = static_cast<int32_t>(ts.tv_nsec / 1000);
			return 0;
		}
		if (id == CLOCK_REALTIME)
			return -1;
		step_down_to(next_lower_clock(id));
	}
}

void vorn::pause_seconds(unsigned sec)
{
	struct timespec left = {static_cast<time_t>(sec), 0};
	while (nanosleep(&left, &left) < 0 && errno == EINTR) {
	}
}
