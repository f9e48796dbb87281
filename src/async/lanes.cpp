// SPDX-License-Identifier: MIT
// The command sockets: a call is sent on a free lane, tried again while the
// daemon's socket is busy, and ended by its answer or its deadline. A lane
// whose call ended without an answer is closed, so that a late answer
// reaches no later call.
#include "async/engine.h"

#include "cmd/builders.h"
#include "ctrl/socket_busy.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>

namespace vorn::async {

namespace {

int lane_fd(const vorn_async *a, int i)
{
	return a->lanes[i].ctrl->s;
}

// A free lane among those new calls may use, an open one first.
int free_lane(const vorn_async *a)
{
	int closed = -1;
	for (int i = 0; i < a->lane_count; i++) {
		if (a->lanes[i].carried != nullptr)
			continue;
		if (a->lanes[i].ctrl != nullptr)
			return i;
		if (closed < 0)
			closed = i;
	}
	return closed;
}

void take_lane(vorn_async *a, call *c, int i)
{
	a->lanes[i].carried = c;
	c->lane = static_cast<signed char>(i);
}

// Ends c's time on its lane; the lane is closed unless its answer came, or
// when it is beyond the lanes new calls may use.
void leave_lane(vorn_async *a, call *c, bool close)
{
	const int i = c->lane;
	if (close || i >= a->lane_count)
		retire_lane(a, i);
	a->lanes[i].carried = nullptr;
	c->lane = -1;
}

// The answer of the lane's call. A scan poll that got the waiting answer
// pauses and polls again, unless that was its last poll: then the answer
// ends it.
void answered(vorn_async *a, call *c, const char *answer, size_t len)
{
	leave_lane(a, c, false);
	if (c->kind == op::scan_poll && ++c->polls < commands::max_scan_polls && note_poll_answer(answer, len)) {
		set_phase(a, c, phase::pausing, after(now_ms(), scan_poll_pause_ms));
		return;
	}
	finish(a, c, 0, answer, len, 0);
}

bool daemon_gone(int err)
{
	return err == ECONNREFUSED || err == ENOTCONN || err == ECONNRESET;
}

} // namespace

bool same_owner(const vorn_async *a)
{
	struct stat st;
	if (!a->owner_known || stat(a->dest.sun_path, &st) < 0 || st.st_uid == a->owner)
		return true;
	errno = EPERM;
	return false;
}

bool open_lane(vorn_async *a, int i)
{
	lane &l = a->lanes[i];
	if (l.ctrl != nullptr)
		return true;
	if (!same_owner(a))
		return false;
	l.ctrl = vorn_interface_ctrl_open(a->path);
	if (l.ctrl == nullptr)
		return false;
	if (watch(a, lane_fd(a, i), static_cast<uint32_t>(i)) < 0) {
		retire_lane(a, i);
		return false;
	}
	return true;
}

int watch(vorn_async *a, int fd, uint32_t tag)
{
	epoll_event ev = {};
	ev.events = EPOLLIN;
	ev.data.u32 = tag;
	return epoll_ctl(a->epfd, EPOLL_CTL_ADD, fd, &ev);
}

void retire_lane(vorn_async *a, int i)
{
	// Closing the socket takes it out of the epoll set too.
	vorn_interface_ctrl_close(a->lanes[i].ctrl);
	a->lanes[i].ctrl = nullptr;
	if (a->lanes[i].carried != nullptr)
		a->lanes[i].carried->lane = -1;
	a->lanes[i].carried = nullptr;
}

sent send_once(int fd, const char *datagram, size_t len, bool &met_busy, msec &first_busy_at, msec t)
{
	if (send(fd, datagram, len, MSG_NOSIGNAL) >= 0)
		return sent::yes;
	if (!socket_busy(errno))
		return sent::failed;
	if (!met_busy) {
		met_busy = true;
		first_busy_at = t;
	}
	return ms_since(first_busy_at, t) <= send_retry_window_ms ? sent::again : sent::failed;
}

// One send try of the call on its lane: sent (the reply wait counts from
// this send), busy (tried again in a second), or failed. A daemon whose
// socket went away gets one more try on a fresh socket at once: it may
// have come back.
void try_send(vorn_async *a, call *c)
{
	const msec t = now_ms();
	switch (send_once(lane_fd(a, c->lane), c->datagram, c->len, c->met_busy, c->first_busy_at, t)) {
	case sent::yes:
		set_phase(a, c, phase::waiting, after(t, c->reply_wait_ms));
		return;
	case sent::again:
		set_phase(a, c, phase::sending, after(t, send_retry_pause_ms));
		return;
	case sent::failed:
		break;
	}
	const int err = errno;
	const int i = c->lane;
	leave_lane(a, c, true);
	if (c->fresh || !daemon_gone(err)) {
		fail(a, c, err);
		return;
	}
	c->fresh = true;
	if (!open_lane(a, i)) {
		fail(a, c, errno, errno == EPERM ? VORN_OTHER_OWNER : VORN_FAILED);
		return;
	}
	take_lane(a, c, i);
	try_send(a, c);
}

// The queued calls, oldest first, while lanes are free.
void pump(vorn_async *a)
{
	while (call *c = a->queue.head) {
		const int i = free_lane(a);
		if (i < 0)
			return;
		if (!open_lane(a, i)) {
			fail(a, c, errno, errno == EPERM ? VORN_OTHER_OWNER : VORN_FAILED);
			continue;
		}
		take_lane(a, c, i);
		try_send(a, c);
	}
}

// Receives two datagrams a system call: mostly the answer alone, which
// then shows that nothing was queued behind it. A datagram queued behind the
// answer (a daemon that answered twice) answers nothing still to be sent:
// it is dropped before the lane is free.
void read_lane(vorn_async *a, int i)
{
	lane &l = a->lanes[i];
	call *c = l.carried;
	if (l.ctrl == nullptr || !writable(a, a->rx))
		return;
	const size_t capacity = c != nullptr ? c->capacity : 0;
	iovec iov[2] = {{a->rx.bytes, capacity}, {a->rx.bytes + a->rx.size + 1, capacity}};
	mmsghdr msgs[2] = {};
	for (int k = 0; k < 2; k++) {
		msgs[k].msg_hdr.msg_iov = &iov[k];
		msgs[k].msg_hdr.msg_iovlen = 1;
	}
	for (;;) {
		const int fd = lane_fd(a, i);
		const int got = recvmmsg(fd, msgs, 2, MSG_DONTWAIT, nullptr);
		if (got < 0) {
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				return;
			const int err = errno;
			retire_lane(a, i);
			if (c != nullptr)
				finish(a, c, -1, "", 0, err);
			return;
		}
		for (int k = 0; k < got; k++) {
			const size_t len = msgs[k].msg_len;
			char *const answer = static_cast<char *>(iov[k].iov_base);
			// Only a call that was sent has an answer; an event is never one.
			if (c == nullptr || c->at != phase::waiting || (len > 0 && answer[0] == '<'))
				continue;
			char none;
			while (got == 2 && recv(fd, &none, 0, MSG_DONTWAIT) >= 0) {
			}
			answer[len] = '\0';
			answered(a, c, answer, len);
			return;
		}
	}
}

} // namespace vorn::async
