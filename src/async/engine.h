// The event-loop engine: a handle with a few command sockets ("lanes"),
// one events socket, an epoll descriptor and a timerfd. Calls wait in a
// queue for a free lane; a lane carries one call at a time, so the next
// datagram that is not an event is that call's answer.
#pragma once

#include "cmd/dump.h"
#include "cmd/table.h"
#include "vorn_interface.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace vorn::async {

// Command sockets per handle: one long dump or stalled call holds one,
// queries go on over the others; the daemon serves its socket serially, so
// more would add descriptors and socket files without adding speed.
constexpr int lane_count = 4;
constexpr int default_reply_wait_ms = 10 * 1000;
constexpr int send_retry_window_ms = 5 * 1000;
constexpr int send_retry_pause_ms = 1000;
constexpr int scan_poll_pause_ms = static_cast<int>(commands::scan_poll_pause_sec) * 1000;
constexpr int liveness_check_ms = 1000;
constexpr int child_check_ms = 100;
constexpr size_t max_request_capacity = 65536;
constexpr size_t event_capacity = 4096;
// Milliseconds of the monotonic clock, wrapping: times are compared by
// their difference, so 32-bit targets need no 64-bit arithmetic.
using msec = uint32_t;

msec now();
inline bool reached(msec due, msec t) { return static_cast<int32_t>(t - due) >= 0; }
inline int32_t until(msec due, msec t) { return static_cast<int32_t>(due - t); }
// The first tick at which at least wait_ms have passed since t: t is the
// current millisecond cut down, so a wait never ends early.
inline msec after(msec t, int wait_ms) { return t + static_cast<msec>(wait_ms) + 1; }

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

// Those from sending on have a deadline.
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
	call *next;
	call *prev;
	uint32_t id;
	op kind;
	phase at;
	command_kind row_kind;
	signed char lane; // while sending or waiting
	bool fresh; // sent again on a fresh socket after the daemon's went away
	bool busy;  // the socket was busy: busy_since holds since when
	unsigned short path_at; // a dump's path within its text
	vorn_async_cb cb;
	void *userdata;
	size_t capacity;
	int reply_wait_ms;
	msec due;
	msec busy_since;
	int polls;
	int error; // phase done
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

	void push_back(call *c);
	void remove(call *c);
};

struct lane {
	vorn_interface_ctrl *ctrl;
	call *busy;
};

enum class events_state : unsigned char { off, attaching, attached, gone };

struct events {
	vorn_interface_ctrl *ctrl;
	vorn_async_event_cb cb;
	void *userdata;
	events_state state;
	bool reattach; // the next accepted ATTACH follows a loss
	msec due;
	dev_t dev;
	ino_t ino; // of the socket file that took the ATTACH, 0 for none
	bool gone_reported;
	int probe; // unbound socket for connect checks
};

// Descriptors in epoll by these tags: a lane by its index, then the events
// socket and the timer.
constexpr uint32_t events_tag = lane_count;
constexpr uint32_t timer_tag = lane_count + 1;

} // namespace vorn::async

struct vorn_async {
	char path[sizeof(sockaddr_un::sun_path) + 16]; // as the caller gave it
	int epfd;
	int timerfd;
	vorn::async::msec armed_at; // when the timer fires, if armed
	bool armed;
	int reply_wait_ms;
	uint32_t last_id;
	int depth;     // dispatches running (callbacks that dispatch again)
	bool closing;  // vorn_async_close from a callback
	vorn::async::lane lanes[vorn::async::lane_count];
	vorn::async::call_list calls;   // every call not ended, in the order queued
	vorn::async::call *free_calls;  // through next
	vorn::async::events ev;
	char *rx;       // receive buffer: two of rx_size + 1 bytes
	size_t rx_size;
	char *rx_old;   // replaced during a dispatch whose callback may still read it
	unsigned callbacks; // run so far
	sockaddr_un dest;
	char *report;   // VORN_DUMP_BUF_SIZE bytes, on the first dump
	// The row of the call being queued, set by its exported call.
	const vorn::command *next_row;
	const vorn::dump_report *next_dump;
	vorn::async::op next_op;
};

namespace vorn::async {

// calls.cpp: the free list, queueing, results, cancel.
call *new_call(vorn_async *a, op kind, vorn_async_cb cb, void *userdata);
uint32_t submit(vorn_async *a, call *c);
// Ends c without the daemon: its callback runs from the next dispatch with
// -1 and err, the result of every call whose input is refused.
void fail(call *c, int err);
uint32_t submit_failed(vorn_async *a, call *c, int err);
// Runs c's callback with the result of its exchange (rc, the answer) and
// frees its record, unless keep_record (a tool line cancelled: the record
// stays under no id to reap its child).
void finish(vorn_async *a, call *c, int rc, const char *answer, size_t len, int error, bool keep_record = false);
void release(vorn_async *a, call *c);
bool grow_rx(vorn_async *a, size_t capacity);
void free_records(vorn_async *a);
void cancel_all(vorn_async *a);

// lanes.cpp: sending and receiving on the command sockets.
bool open_lane(vorn_async *a, int i);
void pump(vorn_async *a);
void read_lane(vorn_async *a, int i);
void try_send(vorn_async *a, call *c);
void retire_lane(vorn_async *a, int i);
int watch(vorn_async *a, int fd, uint32_t tag);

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
