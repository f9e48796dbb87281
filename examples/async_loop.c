// SPDX-License-Identifier: MIT
/*
 * The library inside a plain poll() loop: a heartbeat every 100 ms keeps
 * ticking while an off-channel scan is polled to its end, a daemon stalls
 * and events arrive.
 *
 *   cc async_loop.c -lvorn_interface -o async_loop
 *   ./async_loop [SOCKET [STALL_MS]]   (default /tmp/vornd.sock, no stall)
 *
 * STALL_MS asks vornd-sim ("SIM stall N") to stop reading for a while, as a
 * daemon that hangs would; the calls queued behind it wait or time out on
 * their own deadlines, never in the loop. The loop ends when every call has
 * given its result; the largest gap between heartbeats is printed last.
 */
#include <vorn_interface.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define HEARTBEAT_MS 100

static int calls_left;
static int failures;

static long now_ms(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

static void on_result(const struct vorn_async_result *r, void *what)
{
	printf("%s: result %d%s%s\n", (const char *)what, r->result, r->answer_len ? ", answer " : "",
	       r->answer_len ? r->answer : "");
	if (r->result < 0 && strcmp(what, "stall") != 0)
		failures++;
	calls_left--;
}

static void on_event(const struct vorn_async_event *e, void *unused)
{
	(void)unused;
	if (e->kind == VORN_ASYNC_EVENT)
		printf("event: %s\n", e->text);
	else if (e->kind == VORN_ASYNC_DAEMON_GONE)
		printf("the daemon went away\n");
	else if (e->kind == VORN_ASYNC_REATTACHED)
		printf("attached again: events may have been missed\n");
}

static void queue(uint32_t id)
{
	if (id == 0) {
		perror("queueing a call");
		exit(1);
	}
	calls_left++;
}

int main(int argc, char **argv)
{
	const char *socket_path = argc > 1 ? argv[1] : "/tmp/vornd.sock";
	const char *stall_ms = argc > 2 ? argv[2] : NULL;
	struct vorn_async *a = vorn_async_open(socket_path);
	if (a == NULL) {
		perror(socket_path);
		return 1;
	}
	if (vorn_async_attach(a, on_event, NULL) < 0)
		perror("attach");

	static const char *const scan_args[] = {"36"};
	queue(vorn_interface_off_ch_scan_req_async(a, 1, scan_args, on_result, "scan request"));
	queue(vorn_interface_off_ch_scan_result_async(a, "36", on_result, "scan result"));
	queue(vorn_interface_config_renew_async(a, on_result, "config renew")); /* sends an event */
	if (stall_ms != NULL) {
		char stall[32];
		int n = snprintf(stall, sizeof stall, "SIM stall %s", stall_ms);
		queue(vorn_async_request(a, stall, (size_t)n, 64, on_result, "stall"));
		queue(vorn_interface_get_role_async(a, on_result, "role (behind the stall)"));
	}

	long next_beat = now_ms() + HEARTBEAT_MS, last_beat = now_ms(), worst_gap = 0;
	int beats = 0;
	while (calls_left > 0) {
		long wait = next_beat - now_ms();
		int t = vorn_async_get_timeout_ms(a);
		if (wait < 0)
			wait = 0;
		if (t >= 0 && t < wait)
			wait = t; /* the descriptor alone would do; this shows the other way */
		struct pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		poll(&pfd, 1, (int)wait);
		if (vorn_async_dispatch(a) < 0) {
			perror("vorn_async_dispatch");
			break;
		}
		long now = now_ms();
		if (now >= next_beat) {
			if (now - last_beat > worst_gap)
				worst_gap = now - last_beat;
			last_beat = now;
			next_beat += HEARTBEAT_MS;
			if (++beats % 10 == 0)
				printf("heartbeat %d\n", beats);
		}
	}
	vorn_async_close(a);
	printf("%d heartbeats, largest gap %ld ms, %d failed calls\n", beats, worst_gap, failures);
	return failures == 0 ? 0 : 1;
}
