// What a process leaves behind that a leak would show: open descriptors
// and client socket files under /tmp.
#pragma once

#include <cstddef>
#include <string>

#include <dirent.h>
#include <glob.h>
#include <unistd.h>

namespace vorn_reliability {

inline size_t open_descriptors()
{
	DIR *dir = opendir("/proc/self/fd");
	size_t n = 0;
	while (readdir(dir) != nullptr)
		n++;
	closedir(dir);
	return n - 3; // ".", ".." and the descriptor of dir itself
}

// The files /tmp/vorn_ctrl<pid>-* of this process.
inline size_t client_socket_files()
{
	const std::string pattern = "/tmp/vorn_ctrl" + std::to_string(getpid()) + "-*";
	glob_t g{};
	const size_t n = glob(pattern.c_str(), 0, nullptr, &g) == 0 ? g.gl_pathc : 0;
	globfree(&g);
	return n;
}

} // namespace vorn_reliability
