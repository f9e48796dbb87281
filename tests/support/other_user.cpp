#include "other_user.h"

#include "forked_child.h"
#include "socket_address.h"

#include <cerrno>

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn_test {

namespace {

constexpr unsigned nobody = 65534;
constexpr int could_not_switch = -77;

bool become_nobody()
{
	return setgroups(0, nullptr) == 0 && setresgid(nobody, nobody, nobody) == 0 &&
	       setresuid(nobody, nobody, nobody) == 0 && geteuid() == nobody;
}

} // namespace

std::optional<int> run_as_other_user(const std::function<int()> &body)
{
	if (geteuid() != 0)
		return std::nullopt;
	const child_outcome c = run_forked([&] { return become_nobody() ? body() : could_not_switch; });
	if (!c.completed || c.code == could_not_switch)
		return std::nullopt;
	return c.code;
}

int connect_errno(const std::string &address)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return errno;
	const sockaddr_un addr = socket_address(address);
	const int rc = connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ? 0 : errno;
	close(s);
	return rc;
}

} // namespace vorn_test
