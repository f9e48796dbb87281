// SPDX-License-Identifier: MIT
#include "private_dir.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace vorn_bench {

namespace {

char dir[] = "/tmp/vorn_bench.XXXXXX";
pid_t owner = 0; // a forked child leaves the directory to its parent

void remove_dir()
{
	if (getpid() != owner)
		return;
	if (DIR *d = opendir(dir)) {
		// rmdir succeeds only on an empty directory, so the entries go first.
		while (const dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				unlinkat(dirfd(d), e->d_name, 0);
		closedir(d);
	}
	rmdir(dir);
}

} // namespace

std::string private_path(const std::string &name)
{
	if (owner == 0) {
		if (mkdtemp(dir) == nullptr) {
			perror("mkdtemp");
			exit(1);
		}
		owner = getpid();
		atexit(remove_dir);
	}
	return std::string(dir) + "/" + name;
}

} // namespace vorn_bench
