// SPDX-License-Identifier: MIT
#include "socket_address.h"

#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace vorn_test {

namespace {

constexpr std::string_view abstract_prefix = "@abstract:";
// The library keeps at most this much of an abstract name.
constexpr size_t abstract_name_max = sizeof(sockaddr_un::sun_path) - 2;

} // namespace

bool is_abstract(const std::string &address)
{
	return address.compare(0, abstract_prefix.size(), abstract_prefix) == 0;
}

sockaddr_un socket_address(const std::string &address)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	if (is_abstract(address)) {
		// sun_path[0] stays NUL, which marks an abstract name. With Linux's 108-byte sun_path, up
		// to 106 bytes of the name are copied and the rest is dropped without an error.
		address.copy(addr.sun_path + 1, abstract_name_max, abstract_prefix.size());
	} else {
		// One byte stays free for the terminating NUL: 107 characters fit, 108 throw.
		if (address.size() >= sizeof addr.sun_path)
			throw std::runtime_error("socket path too long: " + address);
		address.copy(addr.sun_path, address.size());
	}
	return addr;
}

bool serves(const std::string &address)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	const sockaddr_un addr = socket_address(address);
	const bool ok = connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
	close(s);
	return ok;
}

} // namespace vorn_test
