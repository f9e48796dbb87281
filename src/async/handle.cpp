// The handle: its descriptors, dispatch and close.
#include "async/engine.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

using namespace vorn::async;

// Frees everything; every call has ended.
void destroy(vorn_async *a)
{
	// Keeps the errno of a failed open for its caller, since the closes and frees below may change
	// it.
	const int saved = errno;
	stop_events(a, true);
	for (int i = 0; i < lane_count; i++)
		if (a->lanes[i].ctrl != nullptr)
			retire_lane(a, i);
	free_records(a);
	if (a->timerfd >= 0)
		close(a->timerfd);
	if (a->epfd >= 0)
		close(a->epfd);
	free(a->rx);
	free(a->rx_old);
	free(a->report);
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

} // namespace

struct vorn_async *vorn_async_open(const char *ctrl_path)
{
	if (ctrl_path == nullptr) {
		errno = EINVAL;
		return nullptr;
	}
	auto *a = static_cast<vorn_async *>(calloc(1, sizeof(vorn_async)));
	if (a == nullptr)
		return nullptr;
	// 0 is a valid descriptor, so the zeroed record needs -1 here for destroy to tell which ones
	// were opened.
	a->epfd = a->timerfd = a->ev.probe = -1;
	a->reply_wait_ms = default_reply_wait_ms;
	if (os_strlcpy(a->path, ctrl_path, sizeof a->path) >= sizeof a->path) {
		destroy(a);
		errno = ENAMETOOLONG;
		return nullptr;
	}
	a->epfd = epoll_create1(EPOLL_CLOEXEC);
	a->timerfd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
	if (a->epfd < 0 || a->timerfd < 0 || watch(a, a->timerfd, timer_tag) < 0 ||
	    !grow_rx(a, vorn::max_datagram_size) || !open_lane(a, 0)) {
		destroy(a);
		return nullptr;
	}
	// Copied because lane 0 may be retired later, while the events checks still need the daemon's
	// address.
	a->dest = a->lanes[0].ctrl->dest;
	return a; // its first socket opened, so that a handle that opens reaches a daemon
}

void vorn_async_close(struct vorn_async *a)
{
	if (a == nullptr || a->closing)
		return;
	// Set before the calls are cancelled, so that a close from one of their callbacks returns at
	// once. Inside a dispatch the outermost one destroys the handle.
	a->closing = true;
	cancel_all(a);
	if (a->depth == 0)
		destroy(a);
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

int vorn_async_dispatch(struct vorn_async *a)
{
	if (a->closing) {
		errno = EBADF;
		return -1;
	}
	epoll_event ready[lane_count + 8];
	const int n = epoll_wait(a->epfd, ready, sizeof ready / sizeof ready[0], 0);
	// After EINTR n is -1: the loop is skipped, but deadlines and queued calls still get their
	// turn.
	if (n < 0 && errno != EINTR)
		return -1;
	const unsigned before = a->callbacks;
	a->depth++;
	for (int i = 0; i < n && !a->closing; i++)
		handle_ready(a, ready[i].data.u32);
	if (!a->closing) {
		// Deadlines come before pump, so a lane they free takes a queued call in this same
		// dispatch.
		run_due(a, now());
		pump(a);
	}
	a->depth--;
	// Includes callbacks run by nested dispatches; the unsigned difference stays right when the
	// counter wraps.
	const int ran = static_cast<int>(a->callbacks - before);
	if (a->depth == 0) {
		free(a->rx_old);
		a->rx_old = nullptr;
		if (a->closing) {
			destroy(a);
			return ran;
		}
	}
	arm(a);
	return ran;
}
