// SPDX-License-Identifier: MIT
#include "daemon/loop.h"

#include "cleanup.h"
#include "output/output.h"

#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace vornctl {

namespace {

struct deadline {
	const invocation *inv = nullptr; // null: none
	uint32_t at = 0;
	bool ends_watch = false; // see deadline_ends_watch
	char reason[sizeof result::error] = "";
} run_deadline;

// The shorter of two waits, -1 being none.
long shorter(long a, long b)
{
	return a < 0 || (b >= 0 && b < a) ? b : a;
}

} // namespace

void set_deadline(const invocation &inv, unsigned sec, const char *fmt, ...)
{
	run_deadline.inv = sec > 0 ? &inv : nullptr;
	run_deadline.at = vorn::now_ms() + sec * 1000U;
	run_deadline.ends_watch = false;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(run_deadline.reason, sizeof run_deadline.reason, fmt, ap);
	va_end(ap);
}

void retell_deadline(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(run_deadline.reason, sizeof run_deadline.reason, fmt, ap);
	va_end(ap);
}

void deadline_ends_watch()
{
	run_deadline.ends_watch = true;
}

void clear_deadline()
{
	run_deadline.inv = nullptr;
}

long within_timeout(const invocation &inv, long own_sec)
{
	const long run_sec = inv.timeout_sec;
	return own_sec > 0 && (run_sec == 0 || own_sec < run_sec) ? own_sec : run_sec;
}

long deadline_left_ms()
{
	if (run_deadline.inv == nullptr)
		return -1;
	const int32_t left = ms_until(run_deadline.at);
	return left > 0 ? left : 0;
}

void end_at_deadline()
{
	const invocation &inv = *run_deadline.inv;
	result r;
	fail(r, exit_no_answer, "%s", run_deadline.reason);
	r.json_lines = inv.cmd->event_socket;
	int code = exit_ok;
	if (inv.bridged) {
		// The bridge's one object; its exit code is in there.
		json_object *doc = document(inv.cmd->name, r);
		print_json_line(doc);
		json_object_put(doc);
	} else {
		code = show(inv.cmd->name, r, inv.json);
	}
	end_now(code);
}

bool wait_once(vorn_async *h, int fd, long ms, bool stops_mine)
{
	const long wait = shorter(shorter(h != nullptr ? vorn_async_get_timeout_ms(h) : -1, deadline_left_ms()), ms);
	struct pollfd p[] = {{h != nullptr ? vorn_async_get_fd(h) : -1, POLLIN, 0}, {stop_fd(), POLLIN, 0}, {fd, POLLIN, 0}};
	poll(p, sizeof p / sizeof p[0], wait > INT_MAX ? INT_MAX : static_cast<int>(wait));
	if (stop_signal() != 0) {
		if (!stops_mine)
			end_on_stop();
		return true;
	}
	if (deadline_left_ms() == 0) {
		if (!run_deadline.ends_watch || !stops_mine)
			end_at_deadline();
		clear_deadline();
		return true;
	}
	if (h != nullptr)
		vorn_async_dispatch(h);
	return false;
}

void pause_ms(long ms)
{
	const uint32_t end = vorn::now_ms() + static_cast<uint32_t>(ms);
	for (int32_t left; (left = ms_until(end)) > 0;)
		wait_once(nullptr, -1, left);
}

} // namespace vornctl
