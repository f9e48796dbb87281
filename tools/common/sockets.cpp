// SPDX-License-Identifier: MIT
#include "sockets.h"

#include <errno.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_tools {

// Probes whether a Unix socket has lost its owner, and tracks a socket file by device and inode so
// that only that same file is unlinked later.
bool refuses_connections(const sockaddr_un &addr)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return false;
	// errno is read before close(), which may overwrite it.
	const bool refused = connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 &&
			     errno == ECONNREFUSED;
	close(s);
	return refused;
}

bool note_bound_file(const char *path, bound_file *file)
{
	*file = {};
	struct stat st;
	const int n = snprintf(file->path, sizeof file->path, "%s", path);
	// A cut path would name another file, so it counts as none; lstat() looks at a link itself,
	// not its target.
	if (n >= static_cast<int>(sizeof file->path) || lstat(path, &st) != 0) {
		file->path[0] = '\0';
		return false;
	}
	file->dev = st.st_dev;
	file->ino = st.st_ino;
	return true;
}

void remove_bound_file(bound_file *file)
{
	struct stat st;
	if (file->path[0] != '\0' && lstat(file->path, &st) == 0 && st.st_dev == file->dev &&
	    st.st_ino == file->ino)
		unlink(file->path);
	*file = {};
}

} // namespace vorn_tools
