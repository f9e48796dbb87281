// SPDX-License-Identifier: MIT
// The event-loop engine: a handle with a few command sockets ("lanes"),
// one events socket, an epoll descriptor and a timerfd. Calls wait in a
// queue for a free lane; a lane carries one call at a time, so the next
// datagram that is not an event is that call's answer.
//
// The rules that hold it together, each kept in one place:
// - callbacks run only through run_callback, which marks the handle as
//   inside a callback and lends the callback the buffers its result points
//   into (a buffer lent is replaced, never reused or freed, until the
//   outermost entry point returns);
// - every public entry point that can run a callback is bracketed by
//   enter and leave; leave, on the way out of the outermost one, finishes
//   a close asked for meanwhile, frees the replaced buffers and arms the
//   timer;
// - a call's phase changes only through set_phase, which keeps the calls
//   waiting for a lane in their queue and every call with a deadline in
//   the deadline list, earliest first.
#pragma once

#include "cmd/dump.h"
#include "cmd/table.h"
#include "os/msec.h"
#include "vorn_interface.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace vorn::async {

using vorn::msec;

constexpr int default_lane_count = 4;
constexpr int max_lane_count = VORN_ASYNC_MAX_LANES;
constexpr int default_reply_wait_ms = VORN_REPLY_WAIT_SEC * 1000;
constexpr int send_retry_window_ms = VORN_SEND_WINDOW_SEC * 1000;
constexpr int send_retry_pause_ms = 1000;
constexpr int scan_poll_pause_ms = VORN_SCAN_POLL_PAUSE_SEC * 1000;
constexpr int liveness_check_ms = 1000;
constexpr int child_check_ms = 100;
constexpr size_t max_request_size = VORN_ASYNC_MAX_COMMAND;
constexpr size_t max_request_capacity = VORN_ASYNC_MAX_REPLY;
constexpr size_t event_capacity = 4096;

// How a call's answer becomes its result.
enum class op : unsigned char {
	row,          // result by the row's kind
	role,
	conn_status,
	bh_status,
	bh_type,
	client_db,
	interfaces,
	dump,
	scan_poll,
	request,      // the exchange's own result
	tool,         // a tool line in a child, no socket
};

// Where a call is; only set_phase moves it (docs/design.md draws the
// moves). From sending on a call has a deadline.
enum class phase : unsigned char {
	free,
	queued,   // waits for a lane
	sending,  // on a lane; the socket was busy, tried again at due
	waiting,  // on a lane; sent, the answer awaited until due
	pausing,  // the scan poll's pause, until due
	child,    // a tool line runs; checked at due
	done,     // ended without the daemon, due at once: its callback runs from a dispatch
};

struct call {
	call *next; // in the list of its phase
	call *prev;
	uint32_t id;
	op kind;
	phase at;
	command_kind row_kind;
	signed char lane; // while sending or waiting
	bool fresh;      // sent again on a fresh socket after the daemon's went away
	bool met_busy;   // the socket was busy: first_busy_at holds since when
	unsigned short path_at; // a dump's path within its text
	vorn_async_cb cb;
	void *userdata;
	size_t capacity;
	int reply_wait_ms;
	msec due;
	msec first_busy_at;
	int polls;
	int rc;    // phase done: the result code of the failure
	int error; // phase done: its errno
	const dump_report *dump;
	pid_t pid;
	size_t len; // of the datagram
	char *datagram; // text, or long_text for a datagram that does not fit it
	char text[max_text_size];
	char *long_text;
};

struct call_list {
	call *head = nullptr;
	call *tail = nullptr;

	void insert_after(call *at, call *c); // at null: first
	void remove(call *c);
};

struct lane {
	vorn_interface_ctrl *ctrl;
	call *carried; // the call on the lane, null when it is free
};

enum class events_state : unsigned char { off, attach_retry, attaching, attached, gone };

struct events {
	vorn_interface_ctrl *ctrl;
	vorn_async_event_cb cb;
	void *userdata;
	events_state state;
	bool reattach; // the next accepted ATTACH follows a loss
	bool gone_reported;
	bool met_busy; // the ATTACH found the socket busy at first_busy_at
	msec first_busy_at;
	msec due;
	dev_t dev;
	ino_t ino; // of the socket file that took the ATTACH, 0 for none
	int reason; // of the last VORN_ASYNC_DAEMON_GONE
	int probe; // unbound socket for connect checks
};

// Buffers a callback's result points into. One lent to a running callback
// is replaced before anything is written to it again; the one replaced is
// kept on the handle's held list until the outermost entry point returns.
struct buffer {
	char *bytes;
	size_t size;
	bool lent;
};

// Descriptors in epoll by these tags: a lane by its index, then the events
// socket and the timer.
constexpr uint32_t events_tag = max_lane_count;
constexpr uint32_t timer_tag = max_lane_count + 1;

} // namespace vorn::async

struct vorn_async {
	char path[sizeof(sockaddr_un::sun_path) + 16]; // as the caller gave it
	int epfd;
	int timerfd;
	vorn::async::msec armed_at; // when the timer fires, if armed
	bool armed;
	bool closing;     // vorn_async_close was called
	bool owner_known; // of the daemon's socket file, noted at the open
	uid_t owner;
	int reply_wait_ms;
	int lane_count;   // lanes new calls may use
	uint32_t last_id;
	int entries;      // public entry points running (a callback's calls nest)
	int in_callback;  // callbacks running
	unsigned callbacks; // run so far
	vorn::async::lane lanes[vorn::async::max_lane_count];
	vorn::async::call_list queue;  // calls waiting for a lane, in the order queued
	vorn::async::call_list timed;  // calls with a deadline, earliest first
	vorn::async::call *free_calls; // through next
	vorn::async::events ev;
	vorn::async::buffer rx;     // receive buffer: two datagrams of its size, and their NULs
	vorn::async::buffer report; // VORN_DUMP_BUF_SIZE bytes, on the first dump
	void *held;                 // buffers replaced while lent
	sockaddr_un dest;
	// The row of the call being queued, set by its exported call.
	const vorn::command *next_row;
	const vorn::dump_report *next_dump;
	vorn::async::op next_op;
};

namespace vorn::async {

// handle.cpp: the entry points' brackets and the one place callbacks run.
void enter(vorn_async *a);
// Returns rc; a may be gone after it (a close finished).
int leave(vorn_async *a, int rc);
struct callback_mark {
	char *rx;
	char *report;
	bool rx_lent;
	bool report_lent;
};
callback_mark enter_callback(vorn_async *a);
void leave_callback(vorn_async *a, const callback_mark &m);

// Runs cb (if any) with arg: nothing runs after a close but the
// cancellations the close delivers.
template <typename Arg>
void run_callback(vorn_async *a, void (*cb)(const Arg *, void *), const Arg &arg, void *userdata, bool cancellation)
{
	if (a->closing && !cancellation)
		return;
	a->callbacks++;
	if (cb == nullptr)
		return;
	const callback_mark m = enter_callback(a);
	cb(&arg, userdata);
	leave_callback(a, m);
}

// buffers.cpp
// b with room for size bytes (a new block when it is smaller).
bool make_room(vorn_async *a, buffer &b, size_t size);
// b that may be written to: a new block of its size when it is lent.
bool writable(vorn_async *a, buffer &b);
void free_held(vorn_async *a);
void free_buffers(vorn_async *a);

// calls.cpp: the free list, phases, results, cancel.
call *new_call(vorn_async *a, op kind, vorn_async_cb cb, void *userdata);
uint32_t submit(vorn_async *a, call *c);
// The one way a call's phase changes (and its deadline, for the phases
// that have one).
void set_phase(vorn_async *a, call *c, phase p, msec due = 0);
// Ends c without the daemon: its callback runs from the next dispatch with
// rc (-1, or the code that says why) and err.
void fail(vorn_async *a, call *c, int err, int rc = VORN_FAILED);
uint32_t submit_failed(vorn_async *a, call *c, int err);
// Runs c's callback with the result of its exchange (rc, the answer) and
// frees its record, unless keep_record (a tool line cancelled: the record
// stays under no id to reap its child).
void finish(vorn_async *a, call *c, int rc, const char *answer, size_t len, int error, bool keep_record = false);
void release(vorn_async *a, call *c);
void free_records(vorn_async *a);
void cancel(vorn_async *a, call *c);
void cancel_all(vorn_async *a);

// lanes.cpp: sending and receiving on the command sockets.
bool open_lane(vorn_async *a, int i);
// Whether the daemon's socket file still has the owner noted at the open
// (errno EPERM when not).
bool same_owner(const vorn_async *a);
void pump(vorn_async *a);
void read_lane(vorn_async *a, int i);
void try_send(vorn_async *a, call *c);
void retire_lane(vorn_async *a, int i);
int watch(vorn_async *a, int fd, uint32_t tag);
// One send of a datagram that retries a busy socket: sent, again after a
// pause, or failed (errno set).
enum class sent : unsigned char { yes, again, failed };
sent send_once(int fd, const char *datagram, size_t len, bool &met_busy, msec &first_busy_at, msec t);

// timer.cpp: one deadline per call, its phase says what comes at it.
// Milliseconds from t to the next deadline, 0 when one has come, -1 for none.
int32_t next_wait(const vorn_async *a, msec t);
void arm(vorn_async *a);
void run_due(vorn_async *a, msec t);

// tool.cpp
uint32_t queue_tool(vorn_async *a, const char *line, vorn_async_cb cb, void *userdata);
void reap_tool(vorn_async *a, call *c);

// events.cpp
void read_events(vorn_async *a);
void events_due(vorn_async *a, msec t);
void stop_events(vorn_async *a, bool say_detach);

} // namespace vorn::async
