// SPDX-License-Identifier: MIT
#include "vorn_interface.h"
#include "ctrl/registration.h"
#include "ctrl/socket_busy.h"
#include "os/pause.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

namespace {

constexpr int reply_wait_ms = VORN_REPLY_WAIT_SEC * 1000;
constexpr int32_t send_retry_window_sec = VORN_SEND_WINDOW_SEC;
constexpr size_t registration_reply_capacity = 10;

// More than the window since start: more whole seconds, or as many and some
// microseconds.
// A clock that cannot be read ends the window: it could never be measured.
bool retry_window_over(const os_reltime &start)
{
	os_reltime now;
	if (os_get_reltime(&now) < 0)
		return true;
	int32_t sec = now.sec - start.sec;
	int32_t usec = now.usec - start.usec;
	if (usec < 0) {
		sec--;
		usec += 1000000;
	}
	return sec > send_retry_window_sec || (sec == send_retry_window_sec && usec > 0);
}

// Sends one datagram, retrying once a second while the daemon's queue is full.
int send_command(int s, const char *cmd, size_t cmd_len)
{
	os_reltime window_start = {0, 0};

	while (send(s, cmd, cmd_len, 0) < 0) {
		if (!vorn::socket_busy(errno))
			return -1;
		if (window_start.sec == 0) {
			if (os_get_reltime(&window_start) < 0)
				return -1;
		} else if (retry_window_over(window_start)) {
			return -1;
		}
		vorn::pause_seconds(1); // a second between send tries
	}
	return 0;
}

// Waits up to one reply wait for a datagram; restarts in full after a signal.
int wait_for_datagram(int s)
{
	struct pollfd pfd = {s, POLLIN, 0};
	int ready;

	while ((ready = poll(&pfd, 1, reply_wait_ms)) < 0) {
		if (errno != EINTR)
			return ready;
	}
	return ready == 0 ? VORN_NO_ANSWER : 0;
}

// Hands an event to msg_cb as NUL-terminated text inside reply.
void deliver_event(char *reply, size_t received, size_t capacity, vorn_interface_msg_cb msg_cb)
{
	const size_t len = received == capacity ? capacity - 1 : received;
	reply[len] = '\0';
	msg_cb(reply, len);
}

int register_events(vorn_interface_ctrl *ctrl, const char *cmd)
{
	char reply[registration_reply_capacity];
	size_t reply_len = sizeof reply;

	const int rc = vorn_interface_ctrl_request(ctrl, cmd, strlen(cmd), reply, &reply_len, nullptr);
	if (rc < 0)
		return rc;
	return vorn::registration_accepted(reply, reply_len) ? 0 : -1;
}

} // namespace

int vorn_interface_ctrl_request(struct vorn_interface_ctrl *ctrl, const char *cmd, size_t cmd_len,
				char *reply, size_t *reply_len, vorn_interface_msg_cb msg_cb)
{
	const size_t capacity = *reply_len;

	errno = 0;
	if (send_command(ctrl->s, cmd, cmd_len) < 0)
		return -1;

	for (;;) {
		const int waited = wait_for_datagram(ctrl->s);
		if (waited < 0)
			return waited;

		const ssize_t received = recv(ctrl->s, reply, capacity, 0);
		if (received < 0)
			return static_cast<int>(received);
		if (received > 0 && reply[0] == '<') {
			if (msg_cb != nullptr)
				deliver_event(reply, static_cast<size_t>(received), capacity, msg_cb);
			continue;
		}
		*reply_len = static_cast<size_t>(received);
		return 0;
	}
}

int vorn_interface_ctrl_attach(struct vorn_interface_ctrl *ctrl)
{
	return register_events(ctrl, "ATTACH");
}

int vorn_interface_ctrl_detach(struct vorn_interface_ctrl *ctrl)
{
	return register_events(ctrl, "DETACH");
}

int vorn_interface_ctrl_recv(struct vorn_interface_ctrl *ctrl, char *reply, size_t *reply_len)
{
	const ssize_t received = recv(ctrl->s, reply, *reply_len, 0);

	if (received < 0)
		return static_cast<int>(received);
	*reply_len = static_cast<size_t>(received);
	return 0;
}

int vorn_interface_ctrl_pending(struct vorn_interface_ctrl *ctrl)
{
	struct pollfd pfd = {ctrl->s, POLLIN, 0};

	return poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0 ? 1 : 0;
}
