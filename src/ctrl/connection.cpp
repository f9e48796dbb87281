// SPDX-License-Identifier: MIT
#include "vorn_interface.h"
#include "os/atomic.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(struct sockaddr_un) == 110, "bind and connect use the full 110-byte address");

namespace {

// Numbers the client sockets of this process; every open that got a socket
// uses one up, whether it succeeds or not.
vorn::atomic_int client_socket_counter{0};

constexpr char client_path_format[] = "/tmp/vorn_ctrl%d-%d";
constexpr char abstract_prefix[] = "@abstract:";
constexpr size_t abstract_prefix_len = sizeof(abstract_prefix) - 1;
constexpr size_t path_size = sizeof(sockaddr_un::sun_path);

sockaddr *as_sockaddr(sockaddr_un *addr)
{
	return reinterpret_cast<sockaddr *>(addr);
}

// A socket file at addr that nobody serves: what a process that died left
// there. A socket that another process serves stays (a process of another
// pid namespace that shares /tmp may have the same pid), and so does any
// other file.
bool stale_socket(sockaddr_un *addr)
{
	struct stat st;
	if (lstat(addr->sun_path, &st) != 0 || !S_ISSOCK(st.st_mode))
		return false;
	const int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (probe < 0)
		return false;
	const bool refused = connect(probe, as_sockaddr(addr), sizeof *addr) != 0 && errno == ECONNREFUSED;
	close(probe);
	return refused;
}

// Binds the client end at its /tmp name. A stale socket file left there by
// an earlier process with the same pid is removed once and the bind tried
// again; anything else there fails the open with EADDRINUSE.
int bind_client(vorn_interface_ctrl *ctrl)
{
	const int number = client_socket_counter.fetch_add(1) + 1;

	ctrl->local.sun_family = AF_UNIX;
	for (bool retried = false;; retried = true) {
		snprintf(ctrl->local.sun_path, path_size, client_path_format, static_cast<int>(getpid()),
			 number);
		if (bind(ctrl->s, as_sockaddr(&ctrl->local), sizeof ctrl->local) == 0)
			return 0;
		if (errno != EADDRINUSE || retried)
			return -1;
		if (!stale_socket(&ctrl->local)) {
			errno = EADDRINUSE;
			return -1;
		}
		unlink(ctrl->local.sun_path);
	}
}

// Fills the daemon's address; false when a file-system path does not fit.
bool set_daemon_address(vorn_interface_ctrl *ctrl, const char *ctrl_path)
{
	ctrl->dest.sun_family = AF_UNIX;
	if (strncmp(ctrl_path, abstract_prefix, abstract_prefix_len) == 0) {
		ctrl->dest.sun_path[0] = '\0';
		os_strlcpy(ctrl->dest.sun_path + 1, ctrl_path + abstract_prefix_len, path_size - 1);
		return true;
	}
	return os_strlcpy(ctrl->dest.sun_path, ctrl_path, path_size) < path_size;
}

void set_nonblocking(int s)
{
	const int flags = fcntl(s, F_GETFL);

	if (flags < 0)
		return;
	if (fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0)
		perror("fcntl(ctrl->s, O_NONBLOCK)");
}

// Undoes a failed open, keeping the errno of the call that failed.
vorn_interface_ctrl *abandon(vorn_interface_ctrl *ctrl, bool bound)
{
	const int saved = errno;

	if (bound)
		unlink(ctrl->local.sun_path);
	close(ctrl->s);
	free(ctrl);
	errno = saved;
	return nullptr;
}

} // namespace

struct vorn_interface_ctrl *vorn_interface_ctrl_open(const char *ctrl_path)
{
	if (ctrl_path == nullptr)
		return nullptr;

	auto *ctrl = static_cast<vorn_interface_ctrl *>(calloc(1, sizeof(vorn_interface_ctrl)));
	if (ctrl == nullptr) {
		printf("%s, alloc memory fail\n", __func__);
		return nullptr;
	}

	// Close-on-exec: a child of the caller (or of os_exec) must not hold the
	// daemon's connection or keep the client socket alive.
	ctrl->s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (ctrl->s < 0) {
		free(ctrl);
		return nullptr;
	}
	if (bind_client(ctrl) < 0)
		return abandon(ctrl, false);
	if (!set_daemon_address(ctrl, ctrl_path)) {
		errno = ENAMETOOLONG;
		return abandon(ctrl, true);
	}
	if (connect(ctrl->s, as_sockaddr(&ctrl->dest), sizeof ctrl->dest) < 0)
		return abandon(ctrl, true);

	set_nonblocking(ctrl->s);
	return ctrl;
}

void vorn_interface_ctrl_close(struct vorn_interface_ctrl *ctrl)
{
	if (ctrl == nullptr)
		return;
	unlink(ctrl->local.sun_path);
	if (ctrl->s >= 0)
		close(ctrl->s);
	free(ctrl);
}

int vorn_interface_ctrl_get_fd(struct vorn_interface_ctrl *ctrl)
{
	return ctrl->s;
}
