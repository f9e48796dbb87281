// SPDX-License-Identifier: MIT
/*
 * The loop examples' scenario: calls whose results are checked, the
 * daemon's events, a stall of the daemon and the heartbeat figures.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#include "loop_scenario.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Both macros are string literals, so CLIENT can be joined at compile time to the event text that
// on_event searches for.
#define CLIENT "02:c1:1e:00:00:01"     /* a client of vornd-sim's controller */
#define TARGET "02:76:6e:10:01:01"     /* the controller's 5 GHz BSS */
#define CLIENT_DB_CAPACITY (VORN_CLIENT_RECORD_SIZE * 200)

// One expected result, passed to its call as userdata. on_result judges the result with ok and
// runs then only if ok accepted it; then is NULL where nothing follows.
struct check {
	const char *what;
	int (*ok)(const struct vorn_async_result *r);
	void (*then)(struct vorn_async *a); /* queues what follows the result */
};

// Kept here because on_result gets no handle, yet a check's then needs one to queue further calls.
static struct vorn_async *handle;
static void (*on_done)(void *loop);
static void *done_loop;
// calls_left counts calls queued and not yet answered; with steered it decides when the loop may
// end.
static int calls_left, failures, events, steered;
static long last_beat_us, worst_gap_us, worst_stalled_gap_us, stall_start_us, stall_us;
static int beats, stalling;

// Microseconds on the monotonic clock, so setting the wall clock cannot distort a gap: 2 s and
// 5000000 ns give 2005000.
static long now_us(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000000L + ts.tv_nsec / 1000L;
}

static int answered(const struct vorn_async_result *r)
{
	return r->result == VORN_OK && !r->refused;
}

// An empty database fails the check too, since the count must be above zero.
static int whole_records(const struct vorn_async_result *r)
{
	return r->result > 0 && r->client_count == r->result;
}

/* The poll ends at the first answer that is not the waiting one: a refusal
 * ends it too, and is no result. */
static int results_came(const struct vorn_async_result *r)
{
	return r->result == VORN_OK && r->polls >= 1 && !r->refused;
}

static int stall_taken(const struct vorn_async_result *r)
{
	return r->result == VORN_OK && strcmp(r->answer, "OK\n") == 0;
}

static int controller_role(const struct vorn_async_result *r)
{
	return r->result == VORN_OK && r->role == 1;
}

// Takes the id a queueing call returned. An id of 0 means nothing was queued, so no result would
// come to bring calls_left down again.
static void queue(uint32_t id)
{
	if (id == 0) {
		perror("queueing a call");
		exit(1);
	}
	calls_left++;
}

// Declared ahead because the checks below point to these functions, while queue_behind_stall
// itself points to two of the checks.
static void queue_behind_stall(struct vorn_async *a);
static void stall_over(struct vorn_async *a);

// The checks are static because their addresses must stay valid until the results come, long after
// the queueing function has returned.
static const struct check steer = {"steer", answered, NULL};
static const struct check client_db = {"client database", whole_records, NULL};
static const struct check scan_request = {"scan request", answered, NULL};
static const struct check scan_result = {"scan result poll", results_came, NULL};
static const struct check stall = {"stall", stall_taken, queue_behind_stall};
static const struct check role_after_stall = {"role, behind the stall", controller_role, stall_over};
static const struct check client_db_after_stall = {"client database, behind the stall", whole_records, NULL};

// Called after each result and each daemon event, because either the last result or the steer's
// event may come last.
static void finish_if_done(void)
{
	if (calls_left == 0 && steered)
		on_done(done_loop);
}

static void on_result(const struct vorn_async_result *r, void *userdata)
{
	const struct check *c = userdata;
	int good = c->ok(r);
	printf("%s: result %d%s\n", c->what, r->result, good ? "" : " (not the expected result)");
	if (!good)
		failures++;
	else if (c->then != NULL)
		c->then(handle);
	// The end is tested only after then has queued its calls. If the stall is the last call left,
	// calls_left goes 1, 3, 2 and the loop runs on; a test before then could stop it early.
	calls_left--;
	finish_if_done();
}

static void queue_behind_stall(struct vorn_async *a)
{
	/* The daemon reads nothing now: these wait in its queue, and the loop
	 * goes on meanwhile. */
	stalling = 1;
	// Taken before the calls are queued, so stall_us runs from the stall's answer to the accepted
	// role answer.
	stall_start_us = now_us();
	queue(vorn_interface_get_role_async(a, on_result, (void *)&role_after_stall));
	queue(vorn_interface_get_client_db_async(a, CLIENT_DB_CAPACITY, on_result, (void *)&client_db_after_stall));
}

static void stall_over(struct vorn_async *a)
{
	(void)a;
	stalling = 0;
	stall_us = now_us() - stall_start_us;
}

static void on_event(const struct vorn_async_event *e, void *unused)
{
	(void)unused;
	if (e->kind == VORN_ASYNC_EVENT) {
		events++;
		printf("event: %s\n", e->text);
		// Looks for "CLIENT-STEERED 02:c1:1e:00:00:01" anywhere in the text, so another client's
		// steering does not count.
		if (strstr(e->text, "CLIENT-STEERED " CLIENT) != NULL)
			steered = 1;
		finish_if_done();
	} else if (e->kind == VORN_ASYNC_DAEMON_GONE) {
		printf("the daemon went away\n");
	} else if (e->kind == VORN_ASYNC_REATTACHED) {
		printf("attached again: events may have been missed\n");
	}
}

struct vorn_async *scenario_start(int argc, char **argv, void (*done)(void *loop), void *loop)
{
	const char *socket_path = argc > 1 ? argv[1] : "/tmp/vornd.sock";
	const char *stall_ms = argc > 2 ? argv[2] : NULL;
	static const char *const scan_args[] = {"wl1", "36"};

	/* Each result as it comes, also to a pipe. */
	setvbuf(stdout, NULL, _IOLBF, 0);
	handle = vorn_async_open(socket_path);
	if (handle == NULL) {
		perror(socket_path);
		return NULL;
	}
	on_done = done;
	done_loop = loop;
	// Attaching comes before the steer is queued, so that the steer's event finds a listener.
	if (vorn_async_attach(handle, on_event, NULL) < 0) {
		perror("attach");
		failures++;
	}
	queue(vorn_interface_mandate_steer_async(handle, CLIENT, TARGET, on_result, (void *)&steer));
	queue(vorn_interface_get_client_db_async(handle, CLIENT_DB_CAPACITY, on_result, (void *)&client_db));
	queue(vorn_interface_off_ch_scan_req_async(handle, 2, scan_args, on_result, (void *)&scan_request));
	queue(vorn_interface_off_ch_scan_result_async(handle, "wl1", on_result, (void *)&scan_result));
	if (stall_ms != NULL) {
		char text[32];
		int n = snprintf(text, sizeof text, "SIM stall %s", stall_ms);
		queue(vorn_async_request(handle, text, (size_t)n, 64, on_result, (void *)&stall));
	}
	// Starts the first gap at the end of the setup; from zero, the first beat would record the
	// clock's whole reading as a gap.
	last_beat_us = now_us();
	return handle;
}

// Measures from the previous beat, not from the due time: a beat that comes 25 ms after the last
// one gives a gap of 25000.
void scenario_heartbeat(void)
{
	long now = now_us(), gap = now - last_beat_us;
	if (gap > worst_gap_us)
		worst_gap_us = gap;
	// Judged by the state when the beat runs: a gap that began before the stall counts in full,
	// one that ends after stall_over does not.
	if (stalling && gap > worst_stalled_gap_us)
		worst_stalled_gap_us = gap;
	last_beat_us = now;
	beats++;
}

int scenario_finish(struct vorn_async *a)
{
	vorn_async_close(a);
	// The loop can also end on a dispatch error. Whatever is still open then adds one failure,
	// however many calls are left.
	if (calls_left != 0 || !steered) {
		printf("the loop ended with %d calls without result%s\n", calls_left,
		       steered ? "" : " and no CLIENT-STEERED event");
		failures++;
	}
	printf("%d heartbeats every %d ms, %d events, %d wrong results\n", beats, SCENARIO_HEARTBEAT_MS,
	       events, failures);
	// The gaps are only printed and do not change the exit status. Without a stall, both stall
	// figures are 0.0.
	printf("largest heartbeat gap: %.1f ms; while the daemon stalled (%.1f s): %.1f ms (goal: at most 20 ms)\n",
	       worst_gap_us / 1000.0, stall_us / 1e6, worst_stalled_gap_us / 1000.0);
	return failures == 0 ? 0 : 1;
}
