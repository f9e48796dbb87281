#include "vornctl.h"

#include "cleanup.h"
#include "output.h"

#include <stdio.h>
#include <string.h>

namespace vornctl {

namespace {

// The document and the line --timeout prints, made before the wait starts.
void prepare_timeout(const invocation &inv, char *out, size_t out_size, char *err, size_t err_size)
{
	result r;
	fail(r, exit_timeout, "%s: no answer within the --timeout of %u s", inv.cmd->name, inv.timeout_sec);
	prepare_show(inv.cmd->name, r, inv.json, out, out_size, err, err_size);
}

} // namespace

void run_command(invocation &inv)
{
	// monitor bounds only its ATTACH and DETACH: it waits for events on
	// purpose; wait bounds its whole run by its own --timeout.
	const bool whole_run = inv.timeout_sec > 0 && strcmp(inv.cmd->name, "monitor") != 0 &&
			       strcmp(inv.cmd->name, "wait") != 0;
	if (whole_run) {
		char out[4096], err[sizeof inv.r.error + 16];
		prepare_timeout(inv, out, sizeof out, err, sizeof err);
		arm_timeout(inv.timeout_sec, out, err, inv.bridged ? exit_ok : exit_timeout);
	}
	inv.cmd->run(inv);
	if (whole_run)
		arm_timeout(0, nullptr, nullptr);
}

} // namespace vornctl
