// SPDX-License-Identifier: MIT
// Socket helpers that vornctl and vornd-sim share.
#pragma once

#include <sys/un.h>

namespace vorn_tools {

// True when a datagram connect to addr is refused: a socket file that
// nobody is bound to any more. Any other outcome (it connects, the file is
// missing, another user's socket may not be written to) is false.
bool refuses_connections(const sockaddr_un &addr);

} // namespace vorn_tools
