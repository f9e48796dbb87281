// SPDX-License-Identifier: MIT
/*
 * Print the vorn daemon's events until Ctrl-C.
 *
 *   cc monitor_events.c -lvorn_interface -o monitor_events
 *   ./monitor_events [SOCKET]        (default /tmp/vornd.sock)
 *
 * Events travel on a connection of their own: open it, attach it, wait on
 * its descriptor, read what arrives, and detach before closing.
 */
#define _GNU_SOURCE /* ppoll */
#include <vorn_interface.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

static volatile sig_atomic_t stopping;

static void on_signal(int sig)
{
	(void)sig;
	stopping = 1;
}

/* Reads every datagram waiting now; each event is one line of text. */
static void print_waiting_events(struct vorn_interface_ctrl *ctrl)
{
	char buf[4096];
	size_t len = sizeof buf - 1;

	while (vorn_interface_ctrl_recv(ctrl, buf, &len) == 0) {
		buf[len] = '\0';
		printf("%s\n", buf);
		fflush(stdout);
		len = sizeof buf - 1;
	}
}

int main(int argc, char **argv)
{
	const char *path = argc > 1 ? argv[1] : "/tmp/vornd.sock";
	struct sigaction sa;
	sigset_t stop_signals, while_waiting;
	struct vorn_interface_ctrl *ctrl;

	/* The signals stay blocked except inside ppoll, so none is lost
	 * between the test of stopping and the wait. */
	sigemptyset(&stop_signals);
	sigaddset(&stop_signals, SIGINT);
	sigaddset(&stop_signals, SIGTERM);
	sigprocmask(SIG_BLOCK, &stop_signals, &while_waiting);
	memset(&sa, 0, sizeof sa);
	sa.sa_handler = on_signal;
	sigaction(SIGINT, &sa, NULL);
	sigaction(SIGTERM, &sa, NULL);

	ctrl = vorn_interface_ctrl_open(path);
	if (!ctrl) {
		fprintf(stderr, "cannot connect to %s: %s\n", path, strerror(errno));
		return 1;
	}
	if (vorn_interface_ctrl_attach(ctrl) != 0) {
		fprintf(stderr, "the daemon did not accept ATTACH\n");
		vorn_interface_ctrl_close(ctrl);
		return 1;
	}

	while (!stopping) {
		struct pollfd pfd = {vorn_interface_ctrl_get_fd(ctrl), POLLIN, 0};

		if (ppoll(&pfd, 1, NULL, &while_waiting) < 0) {
			if (errno == EINTR)
				continue;
			perror("ppoll");
			break;
		}
		print_waiting_events(ctrl);
	}

	vorn_interface_ctrl_detach(ctrl);
	vorn_interface_ctrl_close(ctrl);
	return 0;
}
