// SPDX-License-Identifier: MIT
#include "client_sockets.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {

// Builds the /tmp names of this process's client sockets and finds those that exist, relying on
// the same process-id prefix for both.
std::string client_socket_path(int number)
{
	return "/tmp/vorn_ctrl" + std::to_string(getpid()) + "-" + std::to_string(number);
}

std::set<std::string> client_socket_files()
{
	// The closing dash keeps process 12 from taking the files of process 123 for its own.
	const std::string prefix = "vorn_ctrl" + std::to_string(getpid()) + "-";
	std::set<std::string> found;
	DIR *dir = opendir("/tmp");
	if (dir == nullptr)
		return found;
	while (const dirent *entry = readdir(dir)) {
		if (std::string(entry->d_name).rfind(prefix, 0) == 0)
			found.insert(std::string("/tmp/") + entry->d_name);
	}
	closedir(dir);
	return found;
}

bool is_socket_file(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace vorn_test
