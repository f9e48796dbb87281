// The handle's deadlines on one timerfd: each call has one, its phase says
// what comes at it, and the events socket has its own. The timer is armed
// lazily: only when a deadline comes earlier than the one it is armed for,
// so that a call in flight costs no system call for its deadline; a timer
// that fires with nothing due is armed again for what is left.
#include "async/engine.h"

#include <errno.h>
#include <sys/timerfd.h>
#include <time.h>

namespace vorn::async {

msec now()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<msec>(ts.tv_sec) * 1000 + static_cast<msec>(ts.tv_nsec / 1000000);
}

namespace {

bool has_deadline(const call *c)
{
	return c->at >= phase::sending;
}

void earliest(int32_t &wait, msec due, msec t)
{
	const int32_t w = until(due, t) > 0 ? until(due, t) : 0;
	if (wait < 0 || w < wait)
		wait = w;
}

call *first_due(const vorn_async *a, msec t)
{
	for (call *c = a->calls.head; c != nullptr; c = c->next)
		if (has_deadline(c) && reached(c->due, t))
			return c;
	return nullptr;
}

} // namespace

int32_t next_wait(const vorn_async *a, msec t)
{
	int32_t wait = -1;
	for (const call *c = a->calls.head; c != nullptr; c = c->next)
		if (has_deadline(c))
			earliest(wait, c->due, t);
	if (a->ev.state != events_state::off)
		earliest(wait, a->ev.due, t);
	return wait;
}

void arm(vorn_async *a)
{
	const msec t = now();
	const int32_t wait = next_wait(a, t);
	if (wait < 0 || (a->armed && until(a->armed_at, t) <= wait))
		return;
	// Zero would disarm: a deadline that has come fires in a nanosecond.
	itimerspec due = {};
	due.it_value.tv_sec = wait / 1000;
	due.it_value.tv_nsec = wait > 0 ? (wait % 1000) * 1000000L : 1;
	if (timerfd_settime(a->timerfd, 0, &due, nullptr) == 0) {
		a->armed = true;
		a->armed_at = t + static_cast<msec>(wait);
	}
}

// From the head again after each call: a callback may change the list. A
// call that ends without the daemon is due when it ends: once the clock has
// passed t it waits for the next dispatch, so that callbacks that queue
// calls which fail at once hold a dispatch for a millisecond at most.
void run_due(vorn_async *a, msec t)
{
	for (call *c; (c = first_due(a, t)) != nullptr;) {
		if (c->at == phase::sending) {
			try_send(a, c);
		} else if (c->at == phase::waiting) {
			retire_lane(a, c->lane);
			finish(a, c, VORN_NO_ANSWER, "", 0, ETIMEDOUT);
		} else if (c->at == phase::child) {
			reap_tool(a, c);
		} else if (c->at == phase::done) {
			finish(a, c, -1, "", 0, c->error);
		} else if (c->polls >= commands::max_scan_polls) {
			finish(a, c, 0, "WAITING\n", 8, 0);
		} else {
			c->at = phase::queued; // the poll after its pause
		}
	}
	events_due(a, t);
}

} // namespace vorn::async

int vorn_async_get_timeout_ms(const struct vorn_async *a)
{
	return vorn::async::next_wait(a, vorn::async::now());
}
