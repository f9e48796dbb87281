#include "other_user.h"

#include "launcher.h"

#include <unistd.h>

namespace vorn_test {

std::vector<std::string> as_other_user(const std::vector<std::string> &argv)
{
	std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid=" + std::to_string(other_uid),
					"--regid=" + std::to_string(other_gid), "--clear-groups"};
	out.insert(out.end(), argv.begin(), argv.end());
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
	return "";
}

} // namespace vorn_test
