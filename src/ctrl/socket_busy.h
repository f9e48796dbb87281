// SPDX-License-Identifier: MIT
// The errno of a send that found the daemon's socket busy (its queue full):
// the send is tried again within the send window, not failed.
#pragma once

#include <errno.h>

namespace vorn {

inline bool socket_busy(int err)
{
	return err == EAGAIN || err == EWOULDBLOCK || err == EBUSY;
}

} // namespace vorn
