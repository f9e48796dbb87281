// SPDX-License-Identifier: MIT
// Whom vornctl talks to: the owner of the daemon's socket, and what a
// failed open means.
#pragma once

#include "vornctl.h"

namespace vornctl {

// False with r's error set (exit 1, naming the owner) when address is a
// socket file of a user other than root or the caller, unless any_owner.
bool socket_owner_trusted(result &r, const char *address, bool any_owner);

// Why vorn_interface_ctrl_open(address) failed with err on vornctl's
// opens-th open: /tmp read-only or something in the way of the client
// socket (exit 1), else no daemon (exit 3): nothing there, something that
// is not a socket, or a path written as a capture shows an abstract name.
// named_by: where the address came from when the caller did not give it
// ("$VORN_CTRL"), else null.
void explain_failed_open(result &r, const char *address, const char *named_by, int err, int opens);

} // namespace vornctl
