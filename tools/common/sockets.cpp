// SPDX-License-Identifier: MIT
#include "sockets.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn_tools {

bool refuses_connections(const sockaddr_un &addr)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return false;
	const bool refused = connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 &&
			     errno == ECONNREFUSED;
	close(s);
	return refused;
}

} // namespace vorn_tools
