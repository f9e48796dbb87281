// SPDX-License-Identifier: MIT
#include "programs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornctl {

bool is_executable_file(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

bool find_program(const char *program, char *found, size_t size)
{
	if (strchr(program, '/') != nullptr)
		return snprintf(found, size, "%s", program) < static_cast<int>(size) && is_executable_file(found);
	const char *path = getenv("PATH");
	for (const char *dir = path != nullptr ? path : "/bin:/usr/bin"; *dir != '\0';) {
		const size_t len = strcspn(dir, ":");
		if (snprintf(found, size, "%.*s/%s", len > 0 ? static_cast<int>(len) : 1, len > 0 ? dir : ".",
			     program) < static_cast<int>(size) &&
		    is_executable_file(found))
			return true;
		dir += len;
		if (*dir == ':')
			dir++;
	}
	return false;
}

} // namespace vornctl
