// SPDX-License-Identifier: MIT
#include "other_user.h"

#include "build_copy.h"
#include "forked_child.h"
#include "launcher.h"
#include "socket_address.h"

#include <cerrno>

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn_test {

namespace {

// run_as_other_user takes this value as no result, so a body must not return it.
constexpr int could_not_switch = -77;

bool become_other_user()
{
	// Groups and gid go first, since a process that has given up root may no longer change them.
	// Setting the real, effective and saved ids together leaves no root id to return to.
	return setgroups(0, nullptr) == 0 && setresgid(other_gid, other_gid, other_gid) == 0 &&
	       setresuid(other_uid, other_uid, other_uid) == 0 && geteuid() == other_uid;
}

// The build tree's programs as the other user runs them, for the whole
// test program.
build_copy &copies()
{
	static build_copy c;
	return c;
}

} // namespace

std::vector<std::string> as_other_user(const std::vector<std::string> &argv)
{
	std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid=" + std::to_string(other_uid),
					"--regid=" + std::to_string(other_gid), "--clear-groups"};
	out.insert(out.end(), argv.begin(), argv.end());
	const std::string copy = in_build_tree(argv.at(0)) ? copies().of(argv[0]) : "";
	if (!copy.empty())
		out[4] = copy;
	return out;
}

std::string other_user_unavailable()
{
	if (geteuid() != 0)
		return "the tests do not run as root, so they cannot act as a second user";
	if (access("/usr/bin/setpriv", X_OK) != 0)
		return "setpriv (util-linux) is not installed";
	const finished f = run_program(launch{as_other_user({"/usr/bin/id", "-u"}), {}, std::nullopt, true});
	if (f.exit_code != 0 || f.out != std::to_string(other_uid) + "\n")
		return "setpriv cannot drop to uid " + std::to_string(other_uid) + ": " + f.err;
	// The programs under test run from copies that the other user can reach.
	if (copies().library().empty())
		return "the build's programs cannot be copied to /tmp";
	if (run_program(launch{as_other_user({"/usr/bin/test", "-r", copies().library()}), {}, std::nullopt, true})
		    .exit_code != 0)
		return std::string("uid ") + std::to_string(other_uid) + " cannot read the copies in " + copies().root();
	return "";
}

std::optional<int> run_as_other_user(const std::function<int()> &body)
{
	if (geteuid() != 0)
		return std::nullopt;
	const child_outcome c = run_forked([&] { return become_other_user() ? body() : could_not_switch; });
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
	// errno is taken before close, which could overwrite it.
	const int rc = connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ? 0 : errno;
	close(s);
	return rc;
}

} // namespace vorn_test
