// SPDX-License-Identifier: MIT
// What a process leaves behind that a leak would show: open descriptors.
#pragma once

#include <cstddef>

#include <dirent.h>
#include <unistd.h>

namespace vorn_test {

inline size_t open_descriptors()
{
	DIR *dir = opendir("/proc/self/fd");
	size_t n = 0;
	while (readdir(dir) != nullptr)
		n++;
	closedir(dir);
	return n - 3; // ".", ".." and the descriptor of dir itself
}

} // namespace vorn_test
