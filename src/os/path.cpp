// SPDX-License-Identifier: MIT
#include "vorn_interface.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Tried at 128, 256, 512 and 1024 bytes: a doubled size of 2001 or more
// ends the attempts.
constexpr size_t first_cwd_size = 128;
constexpr size_t cwd_size_limit = 2001;

// The working directory in a heap buffer, or null when it cannot be read
// or does not fit the largest buffer.
char *working_directory()
{
	for (size_t size = first_cwd_size; size < cwd_size_limit; size *= 2) {
		char *buf = static_cast<char *>(malloc(size));
		if (buf == nullptr)
			return nullptr;
		if (getcwd(buf, size) != nullptr)
			return buf;
		const int err = errno;
		free(buf);
		if (err != ERANGE)
			return nullptr;
	}
	return nullptr;
}

} // namespace

char *os_rel2abs_path(const char *rel_path)
{
	if (rel_path == nullptr)
		return nullptr;
	if (rel_path[0] == '/')
		return strdup(rel_path);

	char *cwd = working_directory();
	if (cwd == nullptr)
		return nullptr;
	const size_t cwd_len = strlen(cwd);
	const size_t path_len = strlen(rel_path);
	// Not normalised: even the root directory gets its '/', giving "//path".
	char *abs = static_cast<char *>(malloc(cwd_len + 1 + path_len + 1));
	if (abs != nullptr) {
		memcpy(abs, cwd, cwd_len);
		abs[cwd_len] = '/';
		memcpy(abs + cwd_len + 1, rel_path, path_len + 1);
	}
	free(cwd);
	return abs;
}
