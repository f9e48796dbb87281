// The onboarding actions of the sibling daemon, run through its kelbctrl
// tool on this device; the vorn daemon is not involved.
#include "handlers.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace vornctl {

namespace {

// Runs action; what the tool prints goes to stderr under --json, so that
// standard output stays one JSON document.
void run_kelbctrl(invocation &inv, int (*action)(const char *mode), const char *mode)
{
	fflush(stdout);
	const int saved_stdout = inv.json ? dup(STDOUT_FILENO) : -1;
	if (saved_stdout >= 0)
		dup2(STDERR_FILENO, STDOUT_FILENO);
	const int rc = action(mode);
	if (saved_stdout >= 0) {
		dup2(saved_stdout, STDOUT_FILENO);
		close(saved_stdout);
	}
	put_int(inv.r, "result", rc);
	if (rc == 0)
		inv.r.text.printf("%s started\n", inv.cmd->name);
	else
		fail(inv.r, exit_failed, "%s: kelbctrl failed or is not installed", inv.cmd->name);
}

int reset_default(const char *)
{
	return vorn_interface_bh_reset_default(nullptr);
}

int onboarding(const char *mode)
{
	return vorn_interface_trigger_onboarding(nullptr, mode);
}

} // namespace

void run_bh_reset(invocation &inv)
{
	run_kelbctrl(inv, reset_default, nullptr);
}

void run_onboard(invocation &inv)
{
	run_kelbctrl(inv, onboarding, strcmp(inv.get("MODE"), "wps") == 0 ? "1" : "0");
}

} // namespace vornctl
