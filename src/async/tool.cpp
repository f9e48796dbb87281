// The tool lines in a child of their own, "/bin/sh -c LINE" as system()
// runs them, waited for through a pidfd in the epoll set, or by a check
// every 100 ms on a kernel without pidfds.
#include "async/engine.h"

#include "cmd/onboarding.h"

#include <errno.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vorn::async {

namespace {

int open_pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
	return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); // close-on-exec by default
#else
	(void)pid;
	return -1;
#endif
}

} // namespace

bool start_tool(vorn_async *a, call *c, const char *line)
{
	char sh[] = "sh", dash_c[] = "-c";
	char *argv[] = {sh, dash_c, const_cast<char *>(line), nullptr};
	const int err = posix_spawn(&c->pid, "/bin/sh", nullptr, nullptr, argv, environ);
	if (err != 0) {
		errno = err;
		return false;
	}
	c->at = phase::child;
	c->pidfd = open_pidfd(c->pid);
	if (c->pidfd >= 0 && watch(a, c->pidfd, reinterpret_cast<uintptr_t>(c)) < 0) {
		close(c->pidfd);
		c->pidfd = -1;
	}
	c->due = after(now(), child_check_ms); // only without a pidfd
	return true;
}

void reap_tool(vorn_async *a, call *c)
{
	int status = -1;
	const pid_t got = waitpid(c->pid, &status, WNOHANG);
	if (got == 0) {
		if (c->pidfd < 0)
			c->due = after(now(), child_check_ms);
		return;
	}
	if (got < 0)
		status = -1; // reaped elsewhere (SIGCHLD ignored): the outcome is unknown
	if (c->pidfd >= 0)
		close(c->pidfd);
	c->pidfd = -1;
	if (c->id == 0) { // cancelled: nobody waits for it
		a->calls.remove(c);
		release(a, c);
	} else {
		finish(a, c, tool_result(status), "", 0, 0);
	}
}

} // namespace vorn::async
