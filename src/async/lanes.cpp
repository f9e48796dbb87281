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

bool socket_busy(int err)
{
	return err == EAGAIN || err == EWOULDBLOCK || err == EBUSY;
}

// The daemon's socket is gone (or replaced): a fresh socket may reach a
// daemon that came back.
bool peer_gone(int err)
{
	return err == ECONNREFUSED || err == ENOTCONN || err == ECONNRESET;
}

int lane_fd(const vorn_async *a, int i)
{
	return vorn_interface_ctrl_get_fd(a->lanes[i].ctrl);
}

void fail_call(vorn_async *a, call *c, int err)
{
	c->at = phase::done;
	c->result = -1;
	c->error = err;
	a->done.push_back(c);
}

bool open_lane(vorn_async *a, int i)
{
	lane &l = a->lanes[i];
	if (l.ctrl != nullptr)
		return true;
	l.ctrl = vorn_interface_ctrl_open(a->path);
	if (l.ctrl == nullptr)
		return false;
	if (watch(a, lane_fd(a, i), lane_tag + static_cast<uint64_t>(i)) < 0) {
		retire_lane(a, i);
		return false;
	}
	return true;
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

// One send try of the lane's call: sent, busy (tried again in a second),
// or failed.
void try_send(vorn_async *a, int i)
{
	call *c = a->lanes[i].busy;
	const msec t = now();
	if (send(lane_fd(a, i), c->datagram, c->len, MSG_NOSIGNAL) >= 0) {
		c->at = phase::waiting;
		c->due = after(t, c->reply_wait_ms);
		return;
	}
	const int err = errno;
	if (socket_busy(err)) {
		if (!c->busy) {
			c->busy = true;
			c->busy_since = t;
		} else if (until(t, c->busy_since) > send_retry_window_ms) {
			goto failed;
		}
		c->at = phase::sending;
		c->due = after(t, send_retry_pause_ms);
		return;
	}
	if (peer_gone(err) && !c->fresh) {
		c->fresh = true;
		retire_lane(a, i);
		c->at = phase::queued;
		a->queue.push_front(c);
		return;
	}
failed:
	retire_lane(a, i);
	fail_call(a, c, err);
}

// The answer of the lane's call; a scan poll that got the waiting answer
// pauses and goes on.
void answered(vorn_async *a, call *c, const char *answer, size_t len)
{
	if (c->kind == op::scan_poll && (c->polls++, note_poll_answer(answer, len))) {
		c->at = phase::pausing;
		c->due = after(now(), scan_poll_pause_ms);
		a->timed.push_back(c);
		return;
	}
	finish(a, c, 0, answer, len, 0);
}

} // namespace

int watch(vorn_async *a, int fd, uint64_t tag)
{
	epoll_event ev = {};
	ev.events = EPOLLIN;
	ev.data.u64 = tag;
	return epoll_ctl(a->epfd, EPOLL_CTL_ADD, fd, &ev);
}

void retire_lane(vorn_async *a, int i)
{
	// Closing the socket takes it out of the epoll set too.
	vorn_interface_ctrl_close(a->lanes[i].ctrl);
	a->lanes[i].ctrl = nullptr;
	a->lanes[i].busy = nullptr;
}

void pump(vorn_async *a)
{
	while (!a->queue.empty()) {
		const int i = free_lane(a);
		if (i < 0)
			return;
		call *c = a->queue.head;
		a->queue.remove(c);
		if (!open_lane(a, i)) {
			fail_call(a, c, errno);
			continue;
		}
		a->lanes[i].busy = c;
		try_send(a, i);
	}
}

// Receives two datagrams a system call: mostly the answer alone, which
// then shows that nothing was queued behind it. A datagram queued behind the
// answer (a daemon that answered twice) answers nothing still to be sent:
// it is dropped before the lane is free.
void read_lane(vorn_async *a, int i)
{
	lane &l = a->lanes[i];
	if (l.ctrl == nullptr)
		return;
	call *c = l.busy;
	const int fd = lane_fd(a, i);
	const size_t capacity = c != nullptr ? c->capacity : 0;
	char *const bufs[2] = {a->rx, a->rx + a->rx_size + 1};
	for (;;) {
		iovec iov[2] = {{bufs[0], capacity}, {bufs[1], capacity}};
		mmsghdr msgs[2] = {};
		msgs[0].msg_hdr.msg_iov = &iov[0];
		msgs[1].msg_hdr.msg_iov = &iov[1];
		msgs[0].msg_hdr.msg_iovlen = msgs[1].msg_hdr.msg_iovlen = 1;
		const int got = recvmmsg(fd, msgs, 2, MSG_DONTWAIT, nullptr);
		if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return;
		if (got < 0) {
			const int err = errno;
			retire_lane(a, i);
			if (c != nullptr)
				finish(a, c, -1, "", 0, err);
			return;
		}
		for (int k = 0; k < got; k++) {
			const size_t len = msgs[k].msg_len;
			// Only a call that was sent has an answer; an event is never one.
			if (c == nullptr || c->at != phase::waiting || (len > 0 && bufs[k][0] == '<'))
				continue;
			if (got == 2) {
				char none;
				while (recv(fd, &none, 0, MSG_DONTWAIT) >= 0) {
				}
			}
			bufs[k][len] = '\0';
			l.busy = nullptr;
			answered(a, c, bufs[k], len);
			return;
		}
	}
}

void lane_deadline(vorn_async *a, int i, msec t)
{
	call *c = a->lanes[i].busy;
	if (c == nullptr || !reached(c->due, t))
		return;
	if (c->at == phase::sending) {
		try_send(a, i);
		return;
	}
	retire_lane(a, i);
	finish(a, c, VORN_NO_ANSWER, "", 0, ETIMEDOUT);
}

} // namespace vorn::async
