// SPDX-License-Identifier: MIT
#include "vornctl.h"

#include "daemon/loop.h"

namespace vornctl {

void run_command(invocation &inv)
{
	// A command on the event socket bounds its own waits (monitor its
	// ATTACH, wait its whole run); the rpcd bridge hands its deadline to
	// the command it calls.
	if (!inv.cmd->event_socket && !inv.cmd->bridge)
		set_deadline(inv, inv.timeout_sec, "%s: no answer within the --timeout of %u s", inv.cmd->name,
			     inv.timeout_sec);
	inv.cmd->run(inv);
	clear_deadline();
}

} // namespace vornctl
