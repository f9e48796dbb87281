// SPDX-License-Identifier: MIT
#include "os/msec.h"

#include <time.h>

namespace vorn {

msec now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<msec>(ts.tv_sec) * 1000 + static_cast<msec>(ts.tv_nsec / 1000000);
}

} // namespace vorn
