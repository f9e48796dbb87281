// SPDX-License-Identifier: MIT
// The onboarding actions of the sibling daemon, run through its kelbctrl
// tool on this device; the vorn daemon is not involved.
#include "handlers/handlers.h"

#include "cleanup.h"
#include "daemon/loop.h"
#include "programs.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr char kelbctrl[] = "kelbctrl";
constexpr int kelbctrl_not_found = 127; // the shell's status, as the library returns it

// Runs action in a child that hands its result back over a pipe, so that
// the run's deadline bounds the wait for kelbctrl as it bounds the daemon's
// answers; a tool still running then is left to end on its own. What the
// tool prints goes to stderr under --json, so that standard output stays
// one JSON document.
int run_in_child(const invocation &inv, int (*action)(const char *mode), const char *mode)
{
	int p[2];
	if (pipe2(p, O_CLOEXEC) < 0)
		return -1;
	fflush(stdout);
	fflush(stderr);
	const pid_t pid = fork();
	if (pid == 0) {
		// The files and the simulator are the parent's to clean up.
		remember_report_file(nullptr);
		remember_private_dir(nullptr);
		remember_simulator(0);
		if (inv.json)
			dup2(STDERR_FILENO, STDOUT_FILENO);
		const int rc = action(mode);
		[[maybe_unused]] const ssize_t n = write(p[1], &rc, sizeof rc);
		_exit(0);
	}
	close(p[1]);
	int rc = -1;
	if (pid > 0) {
		fcntl(p[0], F_SETFL, O_NONBLOCK);
		ssize_t n;
		while ((n = read(p[0], &rc, sizeof rc)) < 0 && (errno == EAGAIN || errno == EINTR))
			wait_once(nullptr, p[0], -1);
		if (n != sizeof rc)
			rc = -1;
		waitpid(pid, nullptr, 0);
	}
	close(p[0]);
	return rc;
}

void run_kelbctrl(invocation &inv, int (*action)(const char *mode), const char *mode)
{
	// The library runs the tool through the shell, which would say
	// "kelbctrl: not found" in words of its own: looked up first, as the
	// shell looks it up, for vornctl's message alone.
	char tool[PATH_MAX];
	if (!find_program(kelbctrl, tool, sizeof tool)) {
		put_int(inv.r, "result", kelbctrl_not_found);
		fail(inv.r, exit_failed, "%s: %s is not installed: none on the PATH", inv.cmd->name, kelbctrl);
		return;
	}
	retell_deadline("%s: %s did not end within the --timeout of %u s", inv.cmd->name, kelbctrl, inv.timeout_sec);
	const int rc = run_in_child(inv, action, mode);
	put_int(inv.r, "result", rc);
	if (rc == 0)
		print_text(inv.r, "%s started\n", inv.cmd->name);
	else
		fail(inv.r, exit_failed, "%s: %s failed", inv.cmd->name, kelbctrl);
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
