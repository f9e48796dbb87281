// SPDX-License-Identifier: MIT
// Socket addresses as the library reads them from text.
#pragma once

#include <string>

#include <sys/un.h>

namespace vorn_test {

// True for "@abstract:NAME".
bool is_abstract(const std::string &address);

// The address of a path, or of "@abstract:NAME": the name after a NUL byte,
// cut as the library cuts it and padded with NUL bytes over the whole
// address, since clients connect with the full address length. Throws
// when a path does not fit.
sockaddr_un socket_address(const std::string &address);

// True when a program serves the datagram socket at address. A stale socket
// file left by a killed program exists but refuses connections, so only a
// successful connect tells that a new one serves.
bool serves(const std::string &address);

} // namespace vorn_test
