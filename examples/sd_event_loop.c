// SPDX-License-Identifier: MIT
/*
 * The library in systemd's sd-event loop: an I/O source on the handle's
 * one descriptor dispatches whenever it is readable (answers, events and
 * the handle's own deadlines all make it so), beside a 10 ms heartbeat
 * timer of the loop's own. sd-event coalesces timers by default (250 ms):
 * the heartbeat asks for 1 ms accuracy.
 *
 *   cc sd_event_loop.c loop_scenario.c $(pkg-config --cflags --libs libsystemd) -lvorn_interface
 *   ./sd_event_loop [SOCKET [STALL_MS]]
 */
#define _POSIX_C_SOURCE 200809L /* CLOCK_MONOTONIC */
#include "loop_scenario.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <systemd/sd-event.h>
#include <time.h>

#define PERIOD_US (SCENARIO_HEARTBEAT_MS * 1000ULL)
#define ACCURACY_US 1000ULL

static int on_handle_ready(sd_event_source *s, int fd, uint32_t revents, void *a)
{
	(void)fd;
	(void)revents;
	if (vorn_async_dispatch(a) < 0) {
		int err = errno;
		perror("vorn_async_dispatch");
		return sd_event_exit(sd_event_source_get_event(s), -err);
	}
	return 0;
}

static int on_heartbeat(sd_event_source *s, uint64_t usec, void *unused)
{
	(void)unused;
	scenario_heartbeat();
	return sd_event_source_set_time(s, usec + PERIOD_US);
}

static void quit(void *event_loop)
{
	sd_event_exit(event_loop, 0);
}

int main(int argc, char **argv)
{
	sd_event *e = NULL;
	sd_event_source *ready = NULL, *heartbeat = NULL;
	uint64_t now;
	int r = sd_event_new(&e);
	if (r < 0) {
		fprintf(stderr, "sd_event_new: %s\n", strerror(-r));
		return 1;
	}
	struct vorn_async *a = scenario_start(argc, argv, quit, e);
	if (a == NULL)
		return 1;
	r = sd_event_add_io(e, &ready, vorn_async_get_fd(a), EPOLLIN, on_handle_ready, a);
	if (r >= 0)
		r = sd_event_now(e, CLOCK_MONOTONIC, &now);
	if (r >= 0)
		r = sd_event_add_time(e, &heartbeat, CLOCK_MONOTONIC, now + PERIOD_US, ACCURACY_US, on_heartbeat,
				      NULL);
	if (r >= 0)
		r = sd_event_source_set_enabled(heartbeat, SD_EVENT_ON); /* not one-shot */
	if (r >= 0)
		r = sd_event_loop(e);
	if (r < 0)
		fprintf(stderr, "sd-event: %s\n", strerror(-r));
	/* The source goes before the handle: its descriptor closes with it. */
	sd_event_source_unref(ready);
	sd_event_source_unref(heartbeat);
	int status = scenario_finish(a);
	sd_event_unref(e);
	return r < 0 ? 1 : status;
}
