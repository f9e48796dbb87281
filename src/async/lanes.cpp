// The command sockets: a call is sent on a free lane, tried again while the
// daemon's socket is busy, and ended by its answer or its deadline. A lane
// whose call ended without an answer is closed, so that a late answer
// reaches no later call.
#include "async/engine.h"

#include "cmd/builders.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>

namespace vorn::async {

namespace {

int lane_fd(const vorn_async *a, int i)
{
	return a->lanes[i].ctrl->s;
}

// A free lane, an open one first.
int free_lane(const vorn_async *a)
{
	int closed = -1;
	for (int i = 0; i < lane_count; i++) {
		if (a->lanes[i].busy != nullptr)
			continue;
		if (a->lanes[i].ctrl != nullptr)
			return i;
		if (closed < 0)
			closed = i;
	}
	return closed;
}

// Ends c's time on its lane; the lane is closed unless its answer came.
void leave_lane(vorn_async *a, call *c, bool close)
{
	const int i = c->lane;
	if (close)
		retire_lane(a, i);
	a->lanes[i].busy = nullptr;
	c->lane = -1;
}

// The answer of the lane's call; a scan poll that got the waiting answer
// pauses and goes on.
void answered(vorn_async *a, call *c, const char *answer, size_t len)
{
	leave_lane(a, c, false);
	if (c->kind == op::scan_poll && (c->polls++, note_poll_answer(answer, len))) {
		c->at = phase::pausing;
		c->due = after(now(), scan_poll_pause_ms);
		return;
	}
	finish(a, c, 0, answer, len, 0);
}

} // namespace

bool open_lane(vorn_async *a, int i)
{
	lane &l = a->lanes[i];
	if (l.ctrl != nullptr)
		return true;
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
	if (a->lanes[i].busy != nullptr)
		a->lanes[i].busy->lane = -1;
	a->lanes[i].busy = nullptr;
}

// One send try of the call on its lane: sent, busy (tried again in a
// second), or failed. A daemon whose socket went away gets one more try on
// a fresh socket: it may have come back.
void try_send(vorn_async *a, call *c)
{
	const msec t = now();
	if (send(lane_fd(a, c->lane), c->datagram, c->len, MSG_NOSIGNAL) >= 0) {
		c->at = phase::waiting;
		c->due = after(t, c->reply_wait_ms);
		return;
	}
	const int err = errno;
	const bool busy = err == EAGAIN || err == EWOULDBLOCK || err == EBUSY;
	if (busy && !c->busy) {
		c->busy = true;
		c->busy_since = t;
	}
	if (busy && until(t, c->busy_since) <= send_retry_window_ms) {
		c->at = phase::sending;
		c->due = after(t, send_retry_pause_ms);
		return;
	}
	leave_lane(a, c, true);
	if (!c->fresh && (err == ECONNREFUSED || err == ENOTCONN || err == ECONNRESET)) {
		c->fresh = true;
		c->at = phase::queued;
		return;
	}
	fail(c, err);
}

// The queued calls, oldest first, while lanes are free.
// A call sent again on a fresh socket is tried again at once.
void pump(vorn_async *a)
{
	for (call *c = a->calls.head; c != nullptr;) {
		if (c->at != phase::queued) {
			c = c->next;
			continue;
		}
		const int i = free_lane(a);
		if (i < 0)
			return;
		if (!open_lane(a, i)) {
			fail(c, errno);
			continue;
		}
		a->lanes[i].busy = c;
		c->lane = static_cast<signed char>(i);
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
	call *c = l.busy;
	const size_t capacity = c != nullptr ? c->capacity : 0;
	iovec iov[2] = {{a->rx, capacity}, {a->rx + a->rx_size + 1, capacity}};
	mmsghdr msgs[2] = {};
	for (int k = 0; k < 2; k++) {
		msgs[k].msg_hdr.msg_iov = &iov[k];
		msgs[k].msg_hdr.msg_iovlen = 1;
	}
	while (l.ctrl != nullptr) {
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
