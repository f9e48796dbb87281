// SPDX-License-Identifier: MIT
// The handle: its descriptors, the brackets of its entry points, the one
// place callbacks run, dispatch and close.
#include "async/engine.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

using namespace vorn::async;

// Frees everything; every call has ended.
void destroy(vorn_async *a)
{
	const int saved = errno;
	stop_events(a, true);
	for (int i = 0; i < max_lane_count; i++)
		if (a->lanes[i].ctrl != nullptr)
			retire_lane(a, i);
	free_records(a);
	if (a->timerfd >= 0)
		close(a->timerfd);
	if (a->epfd >= 0)
		close(a->epfd);
	free_buffers(a);
	free(a);
	errno = saved;
}

// Reading the expiry count makes the timerfd unreadable again; left unread, it would keep the
// handle's descriptor ready. A read that finds no expiry leaves armed as it was.
void drain_timer(vorn_async *a)
{
	uint64_t expirations;
	if (read(a->timerfd, &expirations, sizeof expirations) > 0)
		a->armed = false;
}

void handle_ready(vorn_async *a, uint32_t tag)
{
	if (tag == timer_tag)
		drain_timer(a);
	else if (tag == events_tag)
		read_events(a);
	else
		read_lane(a, static_cast<int>(tag));
}

// The owner of the daemon's socket file, which later connects must find
// again; an abstract name has no file.
void note_owner(vorn_async *a)
{
	struct stat st;
	if (a->dest.sun_path[0] != '\0' && stat(a->dest.sun_path, &st) == 0) {
		a->owner = st.st_uid;
		a->owner_known = true;
	}
}

} // namespace

namespace vorn::async {

void enter(vorn_async *a)
{
	a->entries++;
}

// The errno of the entry point's own failure survives the way out.
int leave(vorn_async *a, int rc)
{
	if (--a->entries > 0)
		return rc;
	if (a->closing) {
		destroy(a);
		return rc;
	}
	const int saved = errno;
	free_held(a);
	arm(a);
	errno = saved;
	return rc;
}

callback_mark enter_callback(vorn_async *a)
{
	const callback_mark m = {a->rx.bytes, a->report.bytes, a->rx.lent, a->report.lent};
	a->rx.lent = true;
	a->report.lent = a->report.bytes != nullptr;
	a->in_callback++;
	return m;
}

// A buffer replaced during the callback was not lent to the callbacks
// further out: they hold the one it replaced.
void leave_callback(vorn_async *a, const callback_mark &m)
{
	a->in_callback--;
	a->rx.lent = a->rx.bytes == m.rx && m.rx_lent;
	a->report.lent = a->report.bytes == m.report && m.report_lent;
}

} // namespace vorn::async

struct vorn_async *vorn_async_open(const char *ctrl_path)
{
	if (ctrl_path == nullptr) {
		errno = EINVAL;
		return nullptr;
	}
	auto *a = static_cast<vorn_async *>(calloc(1, sizeof(vorn_async)));
	if (a == nullptr)
		return nullptr;
	a->epfd = a->timerfd = a->ev.probe = -1;
	a->reply_wait_ms = default_reply_wait_ms;
	a->lane_count = default_lane_count;
	if (os_strlcpy(a->path, ctrl_path, sizeof a->path) >= sizeof a->path) {
		destroy(a);
		errno = ENAMETOOLONG;
		return nullptr;
	}
	a->epfd = epoll_create1(EPOLL_CLOEXEC);
	a->timerfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
	if (a->epfd < 0 || a->timerfd < 0 || watch(a, a->timerfd, timer_tag) < 0 ||
	    !make_room(a, a->rx, vorn::max_datagram_size) || !open_lane(a, 0)) {
		destroy(a);
		return nullptr;
	}
	a->dest = a->lanes[0].ctrl->dest;
	note_owner(a);
	return a; // its first socket opened, so that a handle that opens reaches a daemon
}

void vorn_async_close(struct vorn_async *a)
{
	if (a == nullptr || a->closing)
		return;
	enter(a);
	a->closing = true;
	cancel_all(a);
	leave(a, 0);
}

int vorn_async_get_fd(const struct vorn_async *a)
{
	return a->epfd;
}

int vorn_async_set_reply_timeout_ms(struct vorn_async *a, int ms)
{
	if (ms < 1) {
		errno = EINVAL;
		return -1;
	}
	a->reply_wait_ms = ms;
	return 0;
}

int vorn_async_set_lane_count(struct vorn_async *a, int count)
{
	if (count < 1 || count > max_lane_count) {
		errno = EINVAL;
		return -1;
	}
	a->lane_count = count;
	return 0;
}

int vorn_async_dispatch(struct vorn_async *a)
{
	if (a->closing) {
		errno = EBADF;
		return -1;
	}
	epoll_event ready[max_lane_count + 2];
	const int n = epoll_wait(a->epfd, ready, sizeof ready / sizeof ready[0], 0);
	if (n < 0 && errno != EINTR)
		return -1;
	enter(a);
	const unsigned before = a->callbacks;
	for (int i = 0; i < n && !a->closing; i++)
		handle_ready(a, ready[i].data.u32);
	if (!a->closing) {
		run_due(a, vorn::now_ms());
		pump(a);
	}
	return leave(a, static_cast<int>(a->callbacks - before));
}
