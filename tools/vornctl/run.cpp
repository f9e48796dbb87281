#include "vornctl.h"

#include "cleanup.h"
#include "output.h"

#include <stdarg.h>
#include <stdio.h>

namespace vornctl {

void prepare_timeout(const invocation &inv, char *out, size_t out_size, char *err, size_t err_size, const char *fmt,
		     ...)
{
	char reason[sizeof inv.r.error];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(reason, sizeof reason, fmt, ap);
	va_end(ap);
	result r;
	fail(r, exit_timeout, "%s", reason);
	r.json_lines = inv.cmd->event_socket;
	if (!inv.bridged) {
		prepare_show(inv.cmd->name, r, inv.json, out, out_size, err, err_size);
		return;
	}
	json_object *doc = document(inv.cmd->name, r);
	text_buf line;
	json_text(doc, JSON_C_TO_STRING_PLAIN, line);
	json_object_put(doc);
	snprintf(out, out_size, "%s\n", line.c_str());
	err[0] = '\0';
}

void run_command(invocation &inv)
{
	// A command on the event socket bounds its own waits (monitor its
	// ATTACH and DETACH, wait its whole run), and so does the rpcd bridge,
	// whose deadline ends it with its one object.
	const bool whole_run = inv.timeout_sec > 0 && !inv.cmd->event_socket && !inv.cmd->bridge;
	if (whole_run) {
		char out[4096], err[sizeof inv.r.error + 16];
		prepare_timeout(inv, out, sizeof out, err, sizeof err, "%s: no answer within the --timeout of %u s",
				inv.cmd->name, inv.timeout_sec);
		arm_timeout(inv.timeout_sec, out, err, inv.bridged ? exit_ok : exit_timeout);
	}
	inv.cmd->run(inv);
	if (whole_run)
		arm_timeout(0, nullptr, nullptr);
}

} // namespace vornctl
