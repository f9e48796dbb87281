// SPDX-License-Identifier: MIT
// Events on a socket of their own. While attached, once a second, the
// daemon's socket is checked without a datagram: its file must be the one
// that took the ATTACH (a restarted daemon binds a new one), still have
// the owner noted at the open, and take a connect. When it fails the
// callback hears that the daemon is gone, and vorn_async_gone_reason why;
// once a connect succeeds again the handle attaches anew and says that
// events may have been missed.
#include "async/engine.h"

#include "ctrl/registration.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn::async {

namespace {

constexpr char attach_text[] = "ATTACH";
constexpr char detach_text[] = "DETACH";
// Events read per dispatch, so that a flood cannot hold the caller's loop.
constexpr int events_per_dispatch = 64;

void emit(vorn_async *a, int kind, const char *text, size_t len)
{
	const vorn_async_event e = {kind, text, len};
	run_callback(a, a->ev.cb, e, a->ev.userdata, false);
}

// Why the daemon's socket is not the one to attach to, or 0 when it is:
// its file (an abstract name has none) must be there, have the owner noted
// at the open and, once an ATTACH was taken (ino), be the file that took
// it; and it must take a connect.
int why_not_there(vorn_async *a)
{
	struct stat st;
	if (a->dest.sun_path[0] != '\0') {
		if (stat(a->dest.sun_path, &st) < 0)
			return VORN_ASYNC_GONE_REMOVED;
		if (a->owner_known && st.st_uid != a->owner)
			return VORN_ASYNC_GONE_OTHER_OWNER;
		if (a->ev.ino != 0 && (st.st_dev != a->ev.dev || st.st_ino != a->ev.ino))
			return VORN_ASYNC_GONE_REPLACED;
	}
	const auto *addr = reinterpret_cast<const sockaddr *>(&a->dest);
	if (connect(a->ev.probe, addr, sizeof a->dest) == 0 || (errno != ECONNREFUSED && errno != ENOENT))
		return 0;
	return errno == ENOENT ? VORN_ASYNC_GONE_REMOVED : VORN_ASYNC_GONE_REFUSED;
}

// The socket file that took the ATTACH.
void note_file(vorn_async *a)
{
	struct stat st;
	if (a->dest.sun_path[0] != '\0' && stat(a->dest.sun_path, &st) == 0) {
		a->ev.dev = st.st_dev;
		a->ev.ino = st.st_ino;
	}
}

void close_events_socket(vorn_async *a)
{
	vorn_interface_ctrl_close(a->ev.ctrl);
	a->ev.ctrl = nullptr;
}

void next_check(vorn_async *a, events_state state, int wait_ms)
{
	a->ev.state = state;
	a->ev.due = after(now_ms(), wait_ms);
}

// Reported once until an ATTACH is taken again, whatever the retries meet,
// but for a socket file that passes to another user meanwhile: that is said
// once more, since a caller may then stop trying.
void lost(vorn_async *a, int reason)
{
	close_events_socket(a);
	next_check(a, events_state::gone, liveness_check_ms);
	a->ev.ino = 0; // the daemon that comes back binds a new file
	a->ev.reattach = true;
	const bool taken = reason == VORN_ASYNC_GONE_OTHER_OWNER && a->ev.reason != reason;
	if (!a->ev.gone_reported || taken) {
		a->ev.gone_reported = true;
		a->ev.reason = reason;
		emit(a, VORN_ASYNC_DAEMON_GONE, "", 0);
	}
}

// The ATTACH, tried again on a busy socket for the send window as every
// command is.
bool send_attach(vorn_async *a)
{
	const msec t = now_ms();
	switch (send_once(a->ev.ctrl->s, attach_text, sizeof attach_text - 1, a->ev.met_busy, a->ev.first_busy_at, t)) {
	case sent::yes:
		a->ev.met_busy = false;
		next_check(a, events_state::attaching, a->reply_wait_ms);
		return true;
	case sent::again:
		next_check(a, events_state::attach_retry, send_retry_pause_ms);
		return true;
	case sent::failed:
		break;
	}
	a->ev.met_busy = false;
	return false;
}

bool start_attach(vorn_async *a)
{
	if (!same_owner(a))
		return false;
	a->ev.ctrl = vorn_interface_ctrl_open(a->path);
	if (a->ev.ctrl == nullptr)
		return false;
	if (watch(a, a->ev.ctrl->s, events_tag) < 0 || !send_attach(a)) {
		const int err = errno;
		close_events_socket(a);
		errno = err;
		return false;
	}
	return true;
}

void accepted(vorn_async *a)
{
	next_check(a, events_state::attached, liveness_check_ms);
	a->ev.gone_reported = false;
	a->ev.reason = 0;
	note_file(a);
	emit(a, a->ev.reattach ? VORN_ASYNC_REATTACHED : VORN_ASYNC_ATTACHED, "", 0);
	a->ev.reattach = false;
}

} // namespace

void read_events(vorn_async *a)
{
	for (int i = 0; i < events_per_dispatch && a->ev.ctrl != nullptr && !a->closing; i++) {
		if (!writable(a, a->rx))
			return;
		char *const rx = a->rx.bytes;
		const ssize_t n = recv(a->ev.ctrl->s, rx, event_capacity, MSG_DONTWAIT);
		if (n < 0) {
			if (errno != EAGAIN && errno != EWOULDBLOCK)
				lost(a, VORN_ASYNC_GONE_SOCKET_FAILED);
			return;
		}
		const size_t len = static_cast<size_t>(n);
		if (len > 0 && rx[0] == '<') {
			// As the blocking exchange hands an event over: the NUL takes
			// the last byte of one that filled the buffer.
			const size_t text_len = len == event_capacity ? len - 1 : len;
			rx[text_len] = '\0';
			emit(a, VORN_ASYNC_EVENT, rx, text_len);
		} else if (a->ev.state == events_state::attaching) {
			if (registration_accepted(rx, len))
				accepted(a);
			else
				lost(a, VORN_ASYNC_GONE_ATTACH_REFUSED);
		}
	}
}

void events_due(vorn_async *a, msec t)
{
	if (a->ev.state == events_state::off || !reached(a->ev.due, t))
		return;
	int why = 0;
	switch (a->ev.state) {
	case events_state::attach_retry:
		if (!send_attach(a))
			lost(a, VORN_ASYNC_GONE_ATTACH_UNANSWERED);
		break;
	case events_state::attaching: // no answer to the ATTACH in time
		lost(a, VORN_ASYNC_GONE_ATTACH_UNANSWERED);
		break;
	case events_state::attached:
		if ((why = why_not_there(a)) == 0)
			a->ev.due = after(t, liveness_check_ms);
		else
			lost(a, why);
		break;
	case events_state::gone:
		if ((why = why_not_there(a)) == VORN_ASYNC_GONE_OTHER_OWNER)
			lost(a, why); // said once more: another user's file took the path
		else if (why != 0 || !start_attach(a))
			a->ev.due = after(t, liveness_check_ms);
		break;
	case events_state::off:
		break;
	}
}

void stop_events(vorn_async *a, bool say_detach)
{
	if (a->ev.ctrl != nullptr && say_detach && a->ev.state == events_state::attached)
		send(a->ev.ctrl->s, detach_text, sizeof detach_text - 1,
		     MSG_DONTWAIT | MSG_NOSIGNAL);
	close_events_socket(a);
	if (a->ev.probe >= 0)
		close(a->ev.probe);
	a->ev = {};
	a->ev.probe = -1;
}

} // namespace vorn::async

int vorn_async_attach(struct vorn_async *a, vorn_async_event_cb cb, void *userdata)
{
	using namespace vorn::async;
	if (a->ev.state != events_state::off) {
		errno = EALREADY;
		return -1;
	}
	if (a->closing) {
		errno = ECANCELED;
		return -1;
	}
	// The receive buffer that vorn_async_open gave the handle holds an event.
	static_assert(event_capacity <= vorn::max_datagram_size);
	a->ev.probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (a->ev.probe < 0)
		return -1;
	enter(a);
	a->ev.cb = cb;
	a->ev.userdata = userdata;
	if (!start_attach(a)) {
		const int err = errno;
		stop_events(a, false);
		errno = err;
		return leave(a, -1);
	}
	return leave(a, 0);
}

int vorn_async_detach(struct vorn_async *a)
{
	using namespace vorn::async;
	if (a->ev.state == events_state::off) {
		errno = EINVAL;
		return -1;
	}
	enter(a);
	stop_events(a, true);
	return leave(a, 0);
}

int vorn_async_gone_reason(const struct vorn_async *a)
{
	return a->ev.reason;
}
