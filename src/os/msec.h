// SPDX-License-Identifier: MIT
// Milliseconds of the monotonic clock, wrapping at 32 bits: times are
// compared by their difference, so the 32-bit target needs no 64-bit
// arithmetic. The event-loop engine's deadlines and vornctl's waits read
// this one clock.
#pragma once

#include <stdint.h>

namespace vorn {

using msec = uint32_t;

msec now_ms();

// Whether t is at or past due.
inline bool reached(msec due, msec t)
{
	return static_cast<int32_t>(t - due) >= 0;
}

// Milliseconds from t until due; negative once due has passed.
inline int32_t ms_until(msec due, msec t)
{
	return static_cast<int32_t>(due - t);
}

// Milliseconds from since until t.
inline int32_t ms_since(msec since, msec t)
{
	return static_cast<int32_t>(t - since);
}

// The first tick at which at least wait_ms have passed since t: t is the
// current millisecond cut down, so a wait never ends early.
inline msec after(msec t, int wait_ms)
{
	return t + static_cast<msec>(wait_ms) + 1;
}

} // namespace vorn
