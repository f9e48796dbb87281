// SPDX-License-Identifier: MIT
// The tool lines in a child of their own, "/bin/sh -c LINE" as system()
// runs them, checked without waiting every 100 ms on the handle's timer.
#include "async/engine.h"

#include "cmd/onboarding.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace vorn::async {

// A null line is no tool line: the blocking function refuses it too.
uint32_t queue_tool(vorn_async *a, const char *line, vorn_async_cb cb, void *userdata)
{
	call *c = new_call(a, op::tool, cb, userdata);
	if (c == nullptr)
		return 0;
	char sh[] = "sh", dash_c[] = "-c";
	char *argv[] = {sh, dash_c, const_cast<char *>(line), nullptr};
	const int err = line == nullptr ? EINVAL : posix_spawn(&c->pid, "/bin/sh", nullptr, nullptr, argv, environ);
	if (err != 0)
		return submit_failed(a, c, err);
	set_phase(a, c, phase::child, after(now_ms(), child_check_ms));
	return submit(a, c);
}

void reap_tool(vorn_async *a, call *c)
{
	int status = -1;
	const pid_t got = waitpid(c->pid, &status, WNOHANG);
	if (got == 0) {
		set_phase(a, c, phase::child, after(now_ms(), child_check_ms));
		return;
	}
	if (got < 0)
		status = -1; // reaped elsewhere (SIGCHLD ignored): the outcome is unknown
	if (c->id == 0) { // cancelled: nobody waits for it
		release(a, c);
	} else {
		finish(a, c, tool_result(status), "", 0, 0);
	}
}

} // namespace vorn::async
