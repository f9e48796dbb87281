// SPDX-License-Identifier: MIT
// The daemon's answer that accepts an ATTACH or a DETACH.
#pragma once

#include <stddef.h>
#include <string.h>

namespace vorn {

inline bool registration_accepted(const char *reply, size_t len)
{
	return len == 3 && memcmp(reply, "OK\n", 3) == 0;
}

} // namespace vorn
