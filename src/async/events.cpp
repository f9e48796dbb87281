// Events on a socket of their own. While attached, once a second, the
// daemon's socket is checked without a datagram: its file must be the one
// that took the ATTACH (a restarted daemon binds a new one) and must take a
// connect. When it fails the callback hears that the daemon is gone; once
// a connect succeeds again the handle attaches anew and says that events
// may have been missed.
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
	vorn_async_event e = {kind, text, len};
	a->callbacks++;
	if (a->ev.cb != nullptr)
		a->ev.cb(&e, a->ev.userdata);
}

// Whether the daemon's socket takes a connect and its file (an abstract
// name has none) is the one noted at the ATTACH, if one was; note notes it.
bool daemon_there(vorn_async *a, bool note = false)
{
	struct stat st;
	if (a->dest.sun_path[0] != '\0') {
		if (stat(a->dest.sun_path, &st) < 0)
			return false;
		if (note) {
			a->ev.dev = st.st_dev;
			a->ev.ino = st.st_ino;
		} else if (a->ev.ino != 0 && (st.st_dev != a->ev.dev || st.st_ino != a->ev.ino)) {
			return false;
		}
	}
	const auto *addr = reinterpret_cast<const sockaddr *>(&a->dest);
	return connect(a->ev.probe, addr, sizeof a->dest) == 0 || (errno != ECONNREFUSED && errno != ENOENT);
}

void close_events_socket(vorn_async *a)
{
	vorn_interface_ctrl_close(a->ev.ctrl);
	a->ev.ctrl = nullptr;
}

void next_check(vorn_async *a, events_state state, int wait_ms)
{
	a->ev.state = state;
	a->ev.due = after(now(), wait_ms);
}

void lost(vorn_async *a)
{
	close_events_socket(a);
	next_check(a, events_state::gone, liveness_check_ms);
	a->ev.ino = 0; // the daemon that comes back binds a new file
	a->ev.reattach = true;
	if (!a->ev.gone_reported) {
		a->ev.gone_reported = true;
		emit(a, VORN_ASYNC_DAEMON_GONE, "", 0);
	}
}

bool start_attach(vorn_async *a)
{
	a->ev.ctrl = vorn_interface_ctrl_open(a->path);
	if (a->ev.ctrl == nullptr)
		return false;
	if (watch(a, a->ev.ctrl->s, events_tag) < 0 ||
	    send(a->ev.ctrl->s, attach_text, sizeof attach_text - 1, MSG_NOSIGNAL) < 0) {
		const int err = errno;
		close_events_socket(a);
		errno = err;
		return false;
	}
	next_check(a, events_state::attaching, a->reply_wait_ms);
	return true;
}

void accepted(vorn_async *a)
{
	next_check(a, events_state::attached, liveness_check_ms);
	a->ev.gone_reported = false;
	daemon_there(a, true);
	emit(a, a->ev.reattach ? VORN_ASYNC_REATTACHED : VORN_ASYNC_ATTACHED, "", 0);
	a->ev.reattach = false;
}

} // namespace

void read_events(vorn_async *a)
{
	for (int i = 0; i < events_per_dispatch && a->ev.ctrl != nullptr; i++) {
		const ssize_t n = recv(a->ev.ctrl->s, a->rx, event_capacity, MSG_DONTWAIT);
		if (n < 0) {
			if (errno != EAGAIN && errno != EWOULDBLOCK)
				lost(a);
			return;
		}
		const size_t len = static_cast<size_t>(n);
		if (len > 0 && a->rx[0] == '<') {
			// As the blocking exchange hands an event over: the NUL takes
			// the last byte of one that filled the buffer.
			const size_t text_len = len == event_capacity ? len - 1 : len;
			a->rx[text_len] = '\0';
			emit(a, VORN_ASYNC_EVENT, a->rx, text_len);
		} else if (a->ev.state == events_state::attaching) {
			if (registration_accepted(a->rx, len))
				accepted(a);
			else
				lost(a);
		}
	}
}

void events_due(vorn_async *a, msec t)
{
	if (a->ev.state == events_state::off || !reached(a->ev.due, t))
		return;
	switch (a->ev.state) {
	case events_state::attaching: // no answer to the ATTACH in time
		lost(a);
		break;
	case events_state::attached:
		if (daemon_there(a))
			a->ev.due = after(t, liveness_check_ms);
		else
			lost(a);
		break;
	case events_state::gone:
		if (!daemon_there(a) || !start_attach(a))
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
	// The receive buffer that vorn_async_open gave the handle holds an event.
	static_assert(event_capacity <= vorn::max_datagram_size);
	a->ev.probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (a->ev.probe < 0)
		return -1;
	a->ev.cb = cb;
	a->ev.userdata = userdata;
	if (!start_attach(a)) {
		const int err = errno;
		stop_events(a, false);
		errno = err;
		return -1;
	}
	arm(a);
	return 0;
}

int vorn_async_detach(struct vorn_async *a)
{
	using namespace vorn::async;
	if (a->ev.state == events_state::off) {
		errno = EINVAL;
		return -1;
	}
	stop_events(a, true);
	return 0;
}
