// `monitor`: attach, print each event as it comes until Ctrl-C, SIGTERM or
// SIGHUP (or --count events), then detach and sum up.
#include "handlers.h"

#include "cleanup.h"
#include "daemon.h"
#include "events.h"
#include "output.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace {

constexpr size_t event_capacity = vorn::max_datagram_size;

struct monitor_state {
	invocation &inv;
	long count; // stop after this many events; -1 never
	long shown = 0;
};

bool wanted(const monitor_state &m, const char *name)
{
	if (m.inv.word_count == 0)
		return true;
	for (int i = 0; i < m.inv.word_count; i++)
		if (name_matches(name, m.inv.words[i]))
			return true;
	return false;
}

void print_event(const monitor_state &m, const char *datagram, size_t len)
{
	char time[40];
	timestamp_now(time, sizeof time);
	json_object *e = event_json(datagram, len, time);
	if (m.inv.json) {
		print_json_line(e);
	} else {
		const bool event = json_object_object_get(e, "event") != nullptr;
		printf("%s  %s%s\n", time, event ? "" : "(not an event) ",
		       json_object_get_string(json_object_object_get(e, "raw")));
		fflush(stdout);
	}
	json_object_put(e);
}

// Prints the datagrams waiting now; false once count of them were shown.
bool drain(monitor_state &m, vorn_interface_ctrl *ctrl)
{
	char buf[event_capacity];
	for (;;) {
		size_t len = sizeof buf;
		if (vorn_interface_ctrl_recv(ctrl, buf, &len) < 0)
			return true;
		char name[64];
		event_name(buf, len, name, sizeof name);
		if (!wanted(m, name))
			continue;
		print_event(m, buf, len);
		if (++m.shown == m.count)
			return false;
	}
}

// Waits for events until a stop signal, or count of them.
void print_events(monitor_state &m, vorn_interface_ctrl *ctrl, int stop_fd)
{
	bool going = m.count != 0;
	while (going) {
		struct pollfd fds[2] = {{vorn_interface_ctrl_get_fd(ctrl), POLLIN, 0}, {stop_fd, POLLIN, 0}};
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		if (fds[1].revents != 0)
			break;
		if (fds[0].revents != 0)
			going = drain(m, ctrl);
	}
}

// ATTACH and DETACH answer "OK\n"; anything else is the daemon's refusal.
bool registration(invocation &inv, vorn_interface_ctrl *ctrl, int (*call)(vorn_interface_ctrl *),
		  const char *word)
{
	arm_timeout(inv.timeout_sec, "", "");
	errno = 0;
	const int rc = call(ctrl);
	const int err = errno;
	arm_timeout(0, nullptr, nullptr);
	if (rc == 0)
		return true;
	if (rc == VORN_NO_ANSWER)
		fail(inv.r, exit_timeout, "monitor: no answer to %s from the daemon within 10 s", word);
	else if (err == 0)
		fail(inv.r, exit_failed, "monitor: the daemon refused %s", word);
	else
		fail(inv.r, exit_failed, "monitor: %s failed: %s", word, strerror(err));
	return false;
}

} // namespace

void run_monitor(invocation &inv)
{
	long count = -1;
	if (const char *n = inv.opt("count")) {
		char *end;
		count = strtol(n, &end, 10);
		if (*n == '\0' || *end != '\0' || count < 1 || count > 1000000000L) {
			fail(inv.r, exit_usage, "monitor: --count must be a number from 1 to 1000000000");
			return;
		}
	}
	vorn_interface_ctrl *ctrl = connection(inv.r);
	if (ctrl == nullptr || !registration(inv, ctrl, vorn_interface_ctrl_attach, "ATTACH"))
		return;
	remember_attached(vorn_interface_ctrl_get_fd(ctrl));
	const int stop_fd = catch_stop_signals();
	if (stop_fd < 0) {
		fail(inv.r, exit_failed, "monitor: cannot set up signal handling");
		return;
	}
	if (!inv.json)
		fprintf(stderr, "attached; waiting for events (Ctrl-C ends)\n");

	monitor_state m{inv, count};
	print_events(m, ctrl, stop_fd);
	remember_attached(-1);
	if (registration(inv, ctrl, vorn_interface_ctrl_detach, "DETACH") && !inv.json)
		fprintf(stderr, "detached after %ld event%s\n", m.shown, m.shown == 1 ? "" : "s");
	release_stop_signals();
	put_int(inv.r, "events", m.shown);
	inv.r.json_lines = true;
}

} // namespace vornctl
