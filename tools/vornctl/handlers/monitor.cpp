// SPDX-License-Identifier: MIT
// `monitor` and `wait`: attach the library's event-loop handle, take the
// events as it hands them over, detach. The handle watches the daemon's
// socket and attaches again after a restart; these say so on standard
// error, and monitor marks the gap among the events: a line when the
// daemon goes, another when it is back.
#include "handlers/handlers.h"

#include "cleanup.h"
#include "daemon/daemon.h"
#include "output/events.h"
#include "handlers/exec.h"
#include "daemon/loop.h"
#include "output/output.h"

#include "dataelements.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

namespace vornctl {

namespace {

enum class outcome { going, stopped, counted, lost };

struct watch;
// Takes one wanted event (named name): prints it, keeps it; the lines it wrote.
using take_fn = long (*)(watch &w, const char *datagram, size_t len, const char *name);

struct watch {
	invocation &inv;
	long count;        // stop after this many lines; -1 never
	bool reconnect;    // else a lost daemon ends the watch
	bool markers;      // print a line when the daemon goes and when it is back
	exec_runner *exec; // null without --exec
	take_fn take;
	vorn_async *handle = nullptr;
	bool attached = false;
	bool attach_failed = false; // the first ATTACH: refused or unanswered
	bool lost = false;
	int gone_reason = 0; // why the daemon was last found gone: VORN_ASYNC_GONE_*
	bool gone = false;   // since the last ATTACH taken
	long shown = 0;   // lines written: events, or notifications
	long skipped = 0; // events that stand for no notification
	long reconnects = 0;
};

bool wanted(const invocation &inv, const char *name)
{
	if (inv.word_count == 0)
		return true;
	for (int i = 0; i < inv.word_count; i++)
		if (name_matches(name, inv.words[i]))
			return true;
	return false;
}

// The event's text line: its arrival time, then the datagram as it came;
// for a line of vornctl's own (no datagram), its name.
void text_line(text_buf &out, json_object *e)
{
	json_object *raw = json_object_object_get(e, "raw");
	json_object *event = json_object_object_get(e, "event");
	out.printf("%s  %s%s\n", json_object_get_string(json_object_object_get(e, "time")),
		   raw == nullptr || event != nullptr ? "" : "(not an event) ",
		   json_object_get_string(raw != nullptr ? raw : event));
}

// The event e, one line in the form --json asks for: every line of the
// stream is made from its object alone.
void print_line(const watch &w, json_object *e)
{
	if (w.inv.json) {
		print_json_line(e);
		return;
	}
	text_buf line;
	text_line(line, e);
	fputs(line.c_str(), stdout);
	fflush(stdout);
}

json_object *event_now(const char *datagram, size_t len)
{
	char time[40];
	timestamp_now(time, sizeof time);
	return event_json(datagram, len, time);
}

void offer_to_exec(const watch &w, const char *datagram, size_t len, const char *name)
{
	if (w.exec != nullptr && name[0] != '\0')
		w.exec->offer(datagram, len);
}

long print_event(watch &w, const char *datagram, size_t len, const char *name)
{
	json_object *e = event_now(datagram, len);
	print_line(w, e);
	json_object_put(e);
	offer_to_exec(w, datagram, len, name);
	return 1;
}

// --format dataelements: the standard model's notifications that the
// event stands for, one line each, as many as --count leaves room for;
// an event that stands for none is counted, and not run by --exec.
long print_notifications(watch &w, const char *datagram, size_t len, const char *name)
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	char time[vorn_de::time_stamp_size];
	vorn_de::time_stamp(now, time);
	json_object *list = json_object_new_array();
	const long n = list != nullptr ? vorn_de::notifications(datagram, len, time, list) : 0;
	long written = 0;
	for (; written < n && w.shown + written != w.count; written++)
		print_json_line(json_object_array_get_idx(list, static_cast<size_t>(written)));
	json_object_put(list);
	if (n == 0)
		w.skipped++;
	else
		offer_to_exec(w, datagram, len, name);
	return written;
}

// wait's one event becomes its result, its members and its line.
long keep_event(watch &w, const char *datagram, size_t len, const char *)
{
	json_object *e = event_now(datagram, len);
	text_buf line;
	text_line(line, e);
	print_text(w.inv.r, "%s", line.c_str());
	json_object_object_foreach(e, key, value) put(w.inv.r, key, json_object_get(value));
	json_object_put(e);
	return 1;
}

// The lines of vornctl's own among the events, printed whatever EVENT
// names: {"time": ..., "event": "VORN-DAEMON-GONE"} when the daemon is
// found gone, {"time": ..., "event": "VORN-RECONNECTED"} once it took a
// new ATTACH. A reader of the stream sees the gap where it is.
constexpr char gone_marker[] = "VORN-DAEMON-GONE";
constexpr char reconnected_marker[] = "VORN-RECONNECTED";

void print_marker(const watch &w, const char *name)
{
	char time[40];
	timestamp_now(time, sizeof time);
	json_object *e = json_object_new_object();
	json_object_object_add(e, "time", json_object_new_string(time));
	json_object_object_add(e, "event", json_object_new_string(name));
	print_line(w, e);
	json_object_put(e);
}

void take_event(watch &w, const char *datagram, size_t len)
{
	if (w.shown == w.count)
		return; // the rest of a dispatch's events, after the last one asked for
	char name[64];
	event_name(datagram, len, name, sizeof name);
	if (!wanted(w.inv, name))
		return;
	w.shown += w.take(w, datagram, len, name);
}

// A socket file that now belongs to another user ends the watch whatever
// --no-reconnect says: whoever serves there is not the daemon that took
// the ATTACH.
bool taken_by_another_user(const watch &w)
{
	return w.gone_reason == VORN_ASYNC_GONE_OTHER_OWNER;
}

void daemon_gone(watch &w)
{
	w.gone_reason = vorn_async_gone_reason(w.handle);
	if (!w.attached) {
		w.attach_failed = true;
		return;
	}
	if (!w.reconnect || taken_by_another_user(w))
		w.lost = true;
	if (w.gone)
		return; // the same loss, said again for a socket another user took
	w.gone = true;
	if (w.markers)
		print_marker(w, gone_marker);
	if (!w.lost)
		fprintf(stderr, "vornctl: %s: the daemon at %s went away; trying again every second\n",
			w.inv.cmd->name, socket_address());
}

void attached_again(watch &w)
{
	w.gone = false;
	w.reconnects++;
	fprintf(stderr, "vornctl: %s: attached again; events may have been missed\n", w.inv.cmd->name);
	if (w.markers)
		print_marker(w, reconnected_marker);
}

void on_event(const vorn_async_event *e, void *userdata)
{
	watch &w = *static_cast<watch *>(userdata);
	switch (e->kind) {
	case VORN_ASYNC_EVENT:
		take_event(w, e->text, e->len);
		break;
	case VORN_ASYNC_ATTACHED:
		w.attached = true;
		break;
	case VORN_ASYNC_DAEMON_GONE:
		daemon_gone(w);
		break;
	case VORN_ASYNC_REATTACHED:
		attached_again(w);
		break;
	}
}

// Attaches h and waits for the daemon to take the ATTACH ("OK\n"); false
// with the error set. The handle gives up on an unanswered ATTACH after
// the library's reply wait, and on any other answer at once.
bool attach(watch &w, vorn_async *h)
{
	const char *name = w.inv.cmd->name;
	w.handle = h;
	if (vorn_async_attach(h, on_event, &w) < 0) {
		fail(w.inv.r, exit_failed, "%s: ATTACH failed: %s", name, strerror(errno));
		return false;
	}
	while (!w.attached && !w.attach_failed)
		wait_once(h, -1, -1);
	if (w.attached)
		return true;
	vorn_async_detach(h); // the handle would try again every second
	if (w.gone_reason == VORN_ASYNC_GONE_ATTACH_UNANSWERED)
		fail(w.inv.r, exit_no_answer, "%s: no answer to ATTACH from the daemon within %d s", name,
		     VORN_REPLY_WAIT_SEC);
	else if (taken_by_another_user(w))
		fail(w.inv.r, exit_failed, "%s: not attached: the daemon's socket %s now belongs to another user", name,
		     socket_address());
	else
		fail(w.inv.r, exit_failed, "%s: the daemon refused ATTACH", name);
	return false;
}

// The events until count of them came, the daemon went away for good or
// a stop signal came (handed over when stops_mine, else it ends vornctl).
outcome watch_events(watch &w, vorn_async *h, bool stops_mine)
{
	for (;;) {
		if (w.exec != nullptr)
			w.exec->service(); // reaps, reports, starts the program for what came in
		const bool stopped = wait_once(h, w.exec != nullptr ? w.exec->wake_fd() : -1,
					       w.exec != nullptr ? w.exec->timeout_ms() : -1, stops_mine);
		if (stopped)
			return outcome::stopped;
		if (w.lost)
			return outcome::lost;
		if (w.shown == w.count)
			return outcome::counted;
	}
}

} // namespace

void run_monitor(invocation &inv)
{
	// The options' values were checked with the command line. The daemon's
	// socket is checked every second without a datagram, so that
	// --probe-interval, kept for the scripts that give it, sets nothing.
	const long count = inv.number("count", -1);
	const char *program = inv.opt("exec");
	// The notifications' lines are the model's alone: no marker among them.
	const bool notifying = inv.opt("format") != nullptr && strcmp(inv.opt("format"), "dataelements") == 0;
	watch w{inv, count, inv.opt("no-reconnect") == nullptr, !notifying, nullptr,
		notifying ? print_notifications : print_event};
	inv.r.json_lines = true; // whatever ends the watch, its document closes the stream on one line
	vorn_async *h = handle(inv.r);
	if (h == nullptr)
		return;
	// Set up first: the events that come with the ATTACH's answer go to it too.
	exec_runner exec;
	if (program != nullptr) {
		w.exec = &exec;
		if (!exec.start(program, inv.json)) {
			fail(inv.r, exit_failed, "monitor: cannot set up signal handling");
			return;
		}
	}
	set_deadline(inv, inv.timeout_sec, "monitor: no answer to ATTACH within the --timeout of %u s",
		     inv.timeout_sec);
	const bool ok = attach(w, h);
	deadline_ends_watch(); // --timeout ends the watch as --count does
	if (!ok)
		return;
	// From here a stop signal ends the watch, which detaches and sums up.
	const int stop_fd = catch_stop_signals();
	if (!inv.json)
		fprintf(stderr, "attached; waiting for events (Ctrl-C ends)\n");

	const outcome o = watch_events(w, h, true);
	// Nobody reads the output any more: vornctl ends at once, detached.
	if (stop_signal() == SIGPIPE)
		end_on_stop();
	vorn_async_detach(h); // DETACH while attached; the handle no longer calls back
	if (o == outcome::lost && taken_by_another_user(w))
		fail(inv.r, exit_failed, "monitor: stopped: the daemon's socket %s now belongs to another user",
		     socket_address());
	else if (o == outcome::lost)
		fail(inv.r, exit_no_daemon, "monitor: the daemon at %s went away", socket_address());
	else if (!inv.json && notifying)
		fprintf(stderr, "detached after %ld notification%s; %ld event%s without one skipped\n", w.shown,
			w.shown == 1 ? "" : "s", w.skipped, w.skipped == 1 ? "" : "s");
	else if (!inv.json)
		fprintf(stderr, "detached after %ld event%s\n", w.shown, w.shown == 1 ? "" : "s");
	if (w.exec != nullptr && o == outcome::counted)
		exec.finish(stop_fd);
	release_stop_signals();
	if (w.exec != nullptr)
		exec.stop(inv.r);
	put_int(inv.r, notifying ? "notifications" : "events", w.shown);
	if (notifying)
		put_int(inv.r, "skipped", w.skipped);
	put_int(inv.r, "reconnects", w.reconnects);
}

// wait's time-out holds for the whole run, the ATTACH included, flood or
// silence; a signal ends it as it ends any other command. DETACH is sent
// however it ends, and not waited for, so that no silent daemon holds wait
// past its time-out.
void run_wait(invocation &inv)
{
	const unsigned timeout_sec = static_cast<unsigned>(within_timeout(inv, inv.number("timeout", 0)));
	watch w{inv, 1, true, false, nullptr, keep_event};
	inv.r.json_lines = true;
	vorn_async *h = handle(inv.r);
	if (h == nullptr)
		return;
	set_deadline(inv, timeout_sec, "wait: no answer to ATTACH within %u s", timeout_sec);
	if (attach(w, h)) {
		retell_deadline("wait: none of the events came within %u s", timeout_sec);
		if (watch_events(w, h, false) == outcome::lost) // the only loss that ends a wait
			fail(inv.r, exit_failed, "wait: stopped: the daemon's socket %s now belongs to another user",
			     socket_address());
		vorn_async_detach(h);
	}
	clear_deadline();
}

} // namespace vornctl
