// SPDX-License-Identifier: MIT
/*
 * The library in GLib's main loop: the handle's one descriptor is a
 * g_unix_fd_add source that dispatches whenever it is readable (answers,
 * events and the handle's own deadlines all make it so), beside a 10 ms
 * heartbeat timeout of the loop's own.
 *
 *   cc glib_loop.c loop_scenario.c $(pkg-config --cflags --libs glib-2.0) -lvorn_interface
 *   ./glib_loop [SOCKET [STALL_MS]]
 */
#include "loop_scenario.h"

#include <glib-unix.h>
#include <glib.h>
#include <stdio.h>

static GMainLoop *loop;

static gboolean on_handle_ready(gint fd, GIOCondition condition, gpointer a)
{
	(void)fd;
	(void)condition;
	if (vorn_async_dispatch(a) < 0) {
		perror("vorn_async_dispatch");
		g_main_loop_quit(loop);
	}
	return G_SOURCE_CONTINUE;
}

static gboolean on_heartbeat(gpointer unused)
{
	(void)unused;
	scenario_heartbeat();
	return G_SOURCE_CONTINUE;
}

static void quit(void *main_loop)
{
	g_main_loop_quit(main_loop);
}

int main(int argc, char **argv)
{
	loop = g_main_loop_new(NULL, FALSE);
	struct vorn_async *a = scenario_start(argc, argv, quit, loop);
	if (a == NULL)
		return 1;
	guint watch = g_unix_fd_add(vorn_async_get_fd(a), G_IO_IN, on_handle_ready, a);
	guint heartbeat = g_timeout_add(SCENARIO_HEARTBEAT_MS, on_heartbeat, NULL);
	g_main_loop_run(loop);
	/* The source goes before the handle: its descriptor closes with it. */
	g_source_remove(watch);
	g_source_remove(heartbeat);
	int status = scenario_finish(a);
	g_main_loop_unref(loop);
	return status;
}
