// SPDX-License-Identifier: MIT
#include "endpoint.h"

#include "sockets.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace vorn_sim {

namespace {

constexpr std::string_view abstract_prefix = "@abstract:";
// Clients connect with the whole address, so the name is matched as 107
// bytes; a client can name at most 106 of them (the rest stays zero).
constexpr std::size_t abstract_name_max = sizeof(sockaddr_un::sun_path) - 2;

[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error("vornd-sim: " + what + ": " + std::strerror(errno));
}

// mkdtemp makes the directory with mode 0700: only its owner (and root)
// may reach a socket inside or bind a name there.
std::string private_directory()
{
	const char *tmp = std::getenv("TMPDIR");
	std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vornd-sim.XXXXXX";
	if (mkdtemp(dir.data()) == nullptr)
		fail("cannot make a private directory " + dir);
	return dir;
}

// A socket file that nobody is bound to any more refuses connections.
bool stale_socket_file(const sockaddr_un &addr)
{
	struct stat st{};
	if (stat(addr.sun_path, &st) != 0 || !S_ISSOCK(st.st_mode))
		return false;
	return vorn_tools::refuses_connections(addr);
}

void bind_at(control_socket &s)
{
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	const bool abstract = s.address.compare(0, abstract_prefix.size(), abstract_prefix) == 0;
	if (abstract) {
		const std::string name = s.address.substr(abstract_prefix.size());
		if (name.size() > abstract_name_max)
			throw std::runtime_error("vornd-sim: abstract name longer than 106 characters");
		std::memcpy(addr.sun_path + 1, name.data(), name.size());
	} else {
		if (s.address.size() >= sizeof addr.sun_path)
			throw std::runtime_error("vornd-sim: socket path longer than 107 characters");
		std::memcpy(addr.sun_path, s.address.data(), s.address.size());
	}
	s.fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (s.fd < 0)
		fail("socket");
	const auto *sa = reinterpret_cast<const sockaddr *>(&addr);
	int rc = bind(s.fd, sa, sizeof addr);
	if (rc != 0 && errno == EADDRINUSE && !abstract && stale_socket_file(addr)) {
		unlink(addr.sun_path);
		rc = bind(s.fd, sa, sizeof addr);
	}
	if (rc != 0) {
		const int err = errno;
		close(s.fd);
		errno = err;
		fail("bind " + s.address);
	}
	if (!abstract)
		vorn_tools::note_bound_file(addr.sun_path, &s.file);
}

} // namespace

bool peer::operator==(const peer &o) const
{
	return len == o.len && std::memcmp(&addr, &o.addr, len) == 0;
}

std::string peer::name() const
{
	// len counts the family field too, so a client that never bound its socket leaves no path
	// bytes.
	const std::size_t path_len = len > sizeof(sa_family_t) ? len - sizeof(sa_family_t) : 0;
	if (path_len == 0)
		return "(unnamed)";
	if (addr.sun_path[0] == '\0')
		return "@" + std::string(addr.sun_path + 1, strnlen(addr.sun_path + 1, path_len - 1));
	return std::string(addr.sun_path, strnlen(addr.sun_path, path_len));
}

control_socket bind_control_socket(const std::string &ctrl_path)
{
	control_socket s;
	if (ctrl_path.empty())
		s.dir_path = private_directory();
	s.address = ctrl_path.empty() ? s.dir_path + "/vornd.sock" : ctrl_path;
	try {
		bind_at(s);
	} catch (...) {
		// bind_at closes its own descriptor when binding fails, so only the directory is left to
		// remove.
		if (!s.dir_path.empty())
			rmdir(s.dir_path.c_str());
		throw;
	}
	return s;
}

void close_control_socket(control_socket &s)
{
	if (s.fd >= 0)
		close(s.fd);
	s.fd = -1;
	vorn_tools::remove_bound_file(&s.file);
	if (!s.dir_path.empty())
		rmdir(s.dir_path.c_str());
}

} // namespace vorn_sim
