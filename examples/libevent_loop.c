// SPDX-License-Identifier: MIT
/*
 * The library in a libevent loop: a persistent read event on the handle's
 * one descriptor dispatches whenever it is readable (answers, events and
 * the handle's own deadlines all make it so), beside a persistent 10 ms
 * heartbeat timer of the loop's own.
 *
 *   cc libevent_loop.c loop_scenario.c -levent -lvorn_interface
 *   ./libevent_loop [SOCKET [STALL_MS]]
 */
#include "loop_scenario.h"

#include <event2/event.h>
#include <stdio.h>

static struct event_base *base;

static void on_handle_ready(evutil_socket_t fd, short what, void *a)
{
	(void)fd;
	(void)what;
	if (vorn_async_dispatch(a) < 0) {
		perror("vorn_async_dispatch");
		event_base_loopbreak(base);
	}
}

static void on_heartbeat(evutil_socket_t fd, short what, void *unused)
{
	(void)fd;
	(void)what;
	(void)unused;
	scenario_heartbeat();
}

static void quit(void *event_base)
{
	event_base_loopbreak(event_base);
}

int main(int argc, char **argv)
{
	base = event_base_new();
	if (base == NULL)
		return 1;
	struct vorn_async *a = scenario_start(argc, argv, quit, base);
	if (a == NULL)
		return 1;
	struct event *ready = event_new(base, vorn_async_get_fd(a), EV_READ | EV_PERSIST, on_handle_ready, a);
	struct event *heartbeat = event_new(base, -1, EV_PERSIST, on_heartbeat, NULL);
	const struct timeval period = {0, SCENARIO_HEARTBEAT_MS * 1000};
	event_add(ready, NULL);
	event_add(heartbeat, &period);
	event_base_dispatch(base);
	/* The event goes before the handle: its descriptor closes with it. */
	event_free(ready);
	event_free(heartbeat);
	int status = scenario_finish(a);
	event_base_free(base);
	return status;
}
