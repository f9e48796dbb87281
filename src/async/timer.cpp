// SPDX-License-Identifier: MIT
// The handle's deadlines on one timerfd: each call with a deadline is in
// the deadline list, earliest first (set_phase keeps it so), its phase
// says what comes at it, and the events socket has its own. The timer is
// armed lazily: only when a deadline comes earlier than the one it is
// armed for, so that a call in flight costs no system call for its
// deadline; a timer that fires with nothing due is armed again for what is
// left.
#include "async/engine.h"

#include <errno.h>
#include <sys/timerfd.h>

namespace vorn::async {

namespace {

void earliest(int32_t &wait, msec due, msec t)
{
	const int32_t w = ms_until(due, t) > 0 ? ms_until(due, t) : 0;
	if (wait < 0 || w < wait)
		wait = w;
}

call *first_due(const vorn_async *a, msec t)
{
	call *c = a->timed.head;
	return c != nullptr && reached(c->due, t) ? c : nullptr;
}

// The call's deadline has come: what comes next by its phase.
void on_due(vorn_async *a, call *c)
{
	switch (c->at) {
	case phase::sending: // the busy socket tried again
		try_send(a, c);
		break;
	case phase::waiting:
		retire_lane(a, c->lane);
		finish(a, c, VORN_NO_ANSWER, "", 0, ETIMEDOUT);
		break;
	case phase::pausing: // the scan poll's next poll, in its place in the queue
		set_phase(a, c, phase::queued);
		break;
	case phase::child:
		reap_tool(a, c);
		break;
	case phase::done:
		finish(a, c, c->rc, "", 0, c->error);
		break;
	case phase::free:
	case phase::queued:
		break;
	}
}

} // namespace

int32_t next_wait(const vorn_async *a, msec t)
{
	int32_t wait = -1;
	if (a->timed.head != nullptr)
		earliest(wait, a->timed.head->due, t);
	if (a->ev.state != events_state::off)
		earliest(wait, a->ev.due, t);
	return wait;
}

void arm(vorn_async *a)
{
	const msec t = now_ms();
	const int32_t wait = next_wait(a, t);
	if (wait < 0 || (a->armed && ms_until(a->armed_at, t) <= wait))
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

// The first deadline again after each call: a callback may change the
// list. A call that ends without the daemon is due when it ends: once the
// clock has passed t it waits for the next dispatch, so that callbacks
// that queue calls which fail at once hold a dispatch for a millisecond at
// most.
void run_due(vorn_async *a, msec t)
{
	for (call *c; !a->closing && (c = first_due(a, t)) != nullptr;)
		on_due(a, c);
	if (!a->closing)
		events_due(a, t);
}

} // namespace vorn::async

int vorn_async_get_timeout_ms(const struct vorn_async *a)
{
	return vorn::async::next_wait(a, vorn::now_ms());
}
