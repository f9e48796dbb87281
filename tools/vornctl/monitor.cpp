// `monitor` and `wait`: attach, take the events as they come, detach. Both
// watch the connection: after a spell of silence a probe datagram tells
// whether the daemon's socket is still there, and when it is not, they
// open a new connection every second until the daemon is back.
#include "handlers.h"

#include "cleanup.h"
#include "daemon.h"
#include "events.h"
#include "exec.h"
#include "output.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr size_t event_capacity = vorn::max_datagram_size;
constexpr unsigned default_probe_sec = 5;
constexpr int reconnect_every_ms = 1000;
// Datagrams taken in one pass before the stop signals, --exec and the
// probe are looked at again: under a flood the socket is always readable,
// and a drain that emptied it first would never end.
constexpr int drain_batch = 64;
// A command the daemon does not know: it does nothing there but draw an
// answer, which is not shown. What tells is whether the socket takes it.
constexpr char probe[] = "PING";

enum class outcome { going, stopped, counted, lost };

struct watch {
	invocation &inv;
	long count;            // stop after this many events; -1 never
	unsigned probe_sec;    // silence before a probe
	bool reconnect;        // else a lost daemon ends the watch
	bool markers;          // print a line on reconnecting
	exec_runner *exec;     // null without --exec
	bool run_timer;        // the whole run is under the timer: ATTACH and DETACH arm none of their own
	int stop_fd;           // -1: none
	void (*take)(watch &w, const char *datagram, size_t len);
	vorn_interface_ctrl *ctrl = nullptr;
	int unanswered_probes = 0;
	long shown = 0;
	long reconnects = 0;
};

long now_ms()
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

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

void print_event(watch &w, const char *datagram, size_t len)
{
	json_object *e = event_now(datagram, len);
	print_line(w, e);
	json_object_put(e);
}

// wait's one event becomes its result, its members and its line.
void keep_event(watch &w, const char *datagram, size_t len)
{
	json_object *e = event_now(datagram, len);
	text_line(w.inv.r.text, e);
	json_object_object_foreach(e, key, value) put(w.inv.r, key, json_object_get(value));
	json_object_put(e);
}

// A line of vornctl's own among the events: {"time": ..., "event": "VORN-RECONNECTED"}.
void print_marker(const watch &w)
{
	char time[40];
	timestamp_now(time, sizeof time);
	json_object *e = json_object_new_object();
	json_object_object_add(e, "time", json_object_new_string(time));
	json_object_object_add(e, "event", json_object_new_string("VORN-RECONNECTED"));
	print_line(w, e);
	json_object_put(e);
}

// Takes up to drain_batch of the datagrams waiting now; false once count
// events were taken.
bool drain(watch &w)
{
	char buf[event_capacity];
	for (int taken = 0; taken < drain_batch; taken++) {
		size_t len = sizeof buf;
		if (vorn_interface_ctrl_recv(w.ctrl, buf, &len) < 0)
			return true;
		if (w.unanswered_probes > 0 && (len == 0 || buf[0] != '<')) {
			w.unanswered_probes--; // answers never begin with '<'
			continue;
		}
		char name[64];
		event_name(buf, len, name, sizeof name);
		if (!wanted(w.inv, name))
			continue;
		w.take(w, buf, len);
		if (w.exec != nullptr && name[0] != '\0')
			w.exec->offer(buf, len);
		if (++w.shown == w.count)
			return false;
	}
	return true;
}

// ATTACH and DETACH answer "OK\n"; anything else is the daemon's refusal.
// 0, or the exit code with the error in msg.
int registration(const watch &w, int (*call)(vorn_interface_ctrl *), const char *word, char *msg, size_t size)
{
	const invocation &inv = w.inv;
	if (!w.run_timer && inv.timeout_sec > 0) {
		char out[4096], err[sizeof inv.r.error + 16];
		prepare_timeout(inv, out, sizeof out, err, sizeof err, "%s: no answer to %s within the --timeout of %u s",
				inv.cmd->name, word, inv.timeout_sec);
		arm_timeout(inv.timeout_sec, out, err);
	}
	errno = 0;
	const int rc = call(w.ctrl);
	const int err = errno;
	if (!w.run_timer)
		arm_timeout(0, nullptr, nullptr);
	if (rc == 0)
		return exit_ok;
	if (rc == VORN_NO_ANSWER)
		snprintf(msg, size, "%s: no answer to %s from the daemon within %d s", inv.cmd->name, word,
			 VORN_REPLY_WAIT_SEC);
	else if (err == 0)
		snprintf(msg, size, "%s: the daemon refused %s", inv.cmd->name, word);
	else
		snprintf(msg, size, "%s: %s failed: %s", inv.cmd->name, word, strerror(err));
	return rc == -2 ? exit_timeout : exit_failed;
}

bool attach(watch &w)
{
	char msg[256];
	const int code = registration(w, vorn_interface_ctrl_attach, "ATTACH", msg, sizeof msg);
	if (code != exit_ok) {
		fail(w.inv.r, code, "%s", msg);
		return false;
	}
	remember_attached(vorn_interface_ctrl_get_fd(w.ctrl));
	return true;
}

// False when the daemon's socket refuses the probe: it is gone, or a new
// daemon serves there that knows nothing of this client.
bool daemon_there(watch &w)
{
	if (send(vorn_interface_ctrl_get_fd(w.ctrl), probe, sizeof probe - 1, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
		w.unanswered_probes++;
		return true;
	}
	return errno != ECONNREFUSED && errno != ENOTCONN && errno != ENOENT && errno != ECONNRESET;
}

int poll_timeout(const watch &w, long until_ms)
{
	long t = until_ms - now_ms();
	const int exec_ms = w.exec != nullptr ? w.exec->timeout_ms() : -1;
	if (exec_ms >= 0 && exec_ms < t)
		t = exec_ms;
	return t > 0 ? static_cast<int>(t) : 0;
}

// Polls the stop pipe, the --exec children and, when there is one, the
// connection until until_ms; the revents of the connection, or -1 on stop.
int wait_for_input(watch &w, long until_ms)
{
	if (w.exec != nullptr)
		w.exec->service(); // starts the program for what came in
	struct pollfd fds[3] = {{w.stop_fd, POLLIN, 0},
				{w.exec != nullptr ? w.exec->wake_fd() : -1, POLLIN, 0},
				{w.ctrl != nullptr ? vorn_interface_ctrl_get_fd(w.ctrl) : -1, POLLIN, 0}};
	if (poll(fds, 3, poll_timeout(w, until_ms)) < 0)
		return errno == EINTR ? 0 : -1;
	if (fds[0].revents != 0)
		return -1;
	if (w.exec != nullptr)
		w.exec->service();
	return fds[2].revents;
}

// Opens a new connection every second until the daemon takes the ATTACH.
outcome reconnect(watch &w)
{
	fprintf(stderr, "vornctl: %s: the daemon at %s went away; trying again every second\n", w.inv.cmd->name,
		socket_address());
	remember_attached(-1);
	drop_connection();
	w.ctrl = nullptr;
	w.unanswered_probes = 0;
	for (;;) {
		if (wait_for_input(w, now_ms() + reconnect_every_ms) < 0)
			return outcome::stopped;
		result scratch;
		w.ctrl = connection(scratch);
		if (w.ctrl == nullptr)
			continue;
		char msg[256];
		if (registration(w, vorn_interface_ctrl_attach, "ATTACH", msg, sizeof msg) == exit_ok)
			break;
		drop_connection();
		w.ctrl = nullptr;
	}
	remember_attached(vorn_interface_ctrl_get_fd(w.ctrl));
	w.reconnects++;
	fprintf(stderr, "vornctl: %s: attached again; events may have been missed\n", w.inv.cmd->name);
	if (w.markers)
		print_marker(w);
	return outcome::going;
}

outcome watch_events(watch &w)
{
	long heard = now_ms();
	for (;;) {
		const int revents = wait_for_input(w, heard + static_cast<long>(w.probe_sec) * 1000);
		if (revents < 0)
			return outcome::stopped;
		if (revents != 0) {
			heard = now_ms();
			if (!drain(w))
				return outcome::counted;
		}
		if (now_ms() - heard < static_cast<long>(w.probe_sec) * 1000)
			continue;
		heard = now_ms();
		if (daemon_there(w))
			continue;
		if (!w.reconnect)
			return outcome::lost;
		const outcome o = reconnect(w);
		if (o != outcome::going)
			return o;
		heard = now_ms();
	}
}

void detach(watch &w)
{
	remember_attached(-1);
	char msg[256];
	const int code = registration(w, vorn_interface_ctrl_detach, "DETACH", msg, sizeof msg);
	if (code != exit_ok && w.inv.r.code == exit_ok)
		fail(w.inv.r, code, "%s", msg);
	else if (code == exit_ok && !w.inv.json && w.take == print_event)
		fprintf(stderr, "detached after %ld event%s\n", w.shown, w.shown == 1 ? "" : "s");
}

} // namespace

void run_monitor(invocation &inv)
{
	// The options' values were checked with the command line.
	const long count = inv.number("count", -1);
	const unsigned probe_sec = static_cast<unsigned>(inv.number("probe-interval", default_probe_sec));
	const char *program = inv.opt("exec");
	watch w{inv, count, probe_sec, inv.opt("no-reconnect") == nullptr, true, nullptr, false, -1, print_event};
	w.ctrl = connection(inv.r);
	if (w.ctrl == nullptr || !attach(w))
		return;
	w.stop_fd = catch_stop_signals();
	exec_runner exec;
	if (program != nullptr) {
		w.exec = &exec;
		if (!exec.start(program, inv.json))
			w.stop_fd = -1;
	}
	if (w.stop_fd < 0) {
		fail(inv.r, exit_failed, "monitor: cannot set up signal handling");
		return;
	}
	if (!inv.json)
		fprintf(stderr, "attached; waiting for events (Ctrl-C ends)\n");

	const outcome o = watch_events(w);
	if (o == outcome::lost)
		fail(inv.r, exit_no_daemon, "monitor: the daemon at %s went away", socket_address());
	else if (w.ctrl != nullptr)
		detach(w);
	remember_attached(-1);
	if (w.exec != nullptr && o == outcome::counted)
		exec.finish(w.stop_fd);
	release_stop_signals();
	if (w.exec != nullptr)
		exec.stop(inv.r);
	put_int(inv.r, "events", w.shown);
	put_int(inv.r, "reconnects", w.reconnects);
	inv.r.json_lines = true;
}

// wait's time-out holds for the whole run, the ATTACH included, flood or
// silence: a timer armed at the start ends it, with the document made ahead.
void run_wait(invocation &inv)
{
	const unsigned timeout_sec = static_cast<unsigned>(inv.number("timeout", inv.timeout_sec));
	char out[4096], err[sizeof inv.r.error + 16];
	if (timeout_sec > 0) {
		prepare_timeout(inv, out, sizeof out, err, sizeof err, "wait: no answer to ATTACH within %u s",
				timeout_sec);
		arm_timeout_ms(static_cast<long>(timeout_sec) * 1000, out, err);
	}
	watch w{inv, 1, default_probe_sec, true, false, nullptr, true, -1, keep_event};
	w.ctrl = connection(inv.r);
	if (w.ctrl != nullptr && attach(w)) {
		if (timeout_sec > 0) {
			prepare_timeout(inv, out, sizeof out, err, sizeof err, "wait: none of the events came within %u s",
					timeout_sec);
			retell_timeout(out, err);
		}
		watch_events(w); // signals end wait as any other command, with DETACH
	}
	arm_timeout_ms(0, nullptr, nullptr);
	// The event is shown: its DETACH is not waited for, so that no silent
	// daemon holds wait past its time-out.
	detach_unanswered();
	inv.r.json_lines = true;
}

} // namespace vornctl
