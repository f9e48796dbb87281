// SPDX-License-Identifier: MIT
/*
 * The scenario the loop examples share: the library's handle in someone
 * else's event loop. Each example only hooks the handle into its loop,
 * runs a heartbeat timer of that loop every 10 ms and calls
 * scenario_heartbeat from it; everything else is here.
 */
#ifndef LOOP_SCENARIO_H
#define LOOP_SCENARIO_H

#include <vorn_interface.h>

#define SCENARIO_HEARTBEAT_MS 10

/*
 * Open the handle for the daemon at the command line's SOCKET (default
 * /tmp/vornd.sock), attach for events and queue the calls: a steer, a
 * client-database query, a scan with its result poll and, with STALL_MS,
 * a stall of the daemon with calls queued behind it. done(loop) runs once
 * every call has given its result and the steer's event came. NULL (with
 * a message) when the handle cannot be opened.
 */
struct vorn_async *scenario_start(int argc, char **argv, void (*done)(void *loop), void *loop);

/* Note one tick of the loop's heartbeat timer. */
void scenario_heartbeat(void);

/* Close the handle, print the heartbeat figures; the exit status: 0 when
 * every result was the expected one. */
int scenario_finish(struct vorn_async *a);

#endif
