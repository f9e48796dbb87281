// SPDX-License-Identifier: MIT
#include "private_tmp.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {

namespace {

std::string failed(const std::string &what)
{
	return what + ": " + strerror(errno);
}

void make_directories(const std::string &path)
{
	// For /tmp/a/b this makes /tmp, /tmp/a and then /tmp/a/b. Results are ignored because parents
	// often exist; a directory that is really absent makes the later bind fail.
	for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
		mkdir(path.substr(0, slash).c_str(), 0755);
	mkdir(path.c_str(), 0755);
}

} // namespace

std::string replace_tmp(bool read_only, const std::vector<std::string> &keep)
{
	if (unshare(CLONE_NEWNS) != 0)
		return failed("unshare");
	// Without private propagation, a shared / would pass the mounts below on to the parent
	// namespace.
	if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
		return failed("mount --make-rprivate /");
	// Held open across the new mount, which hides the old /tmp.
	std::vector<std::pair<std::string, int>> kept;
	for (const std::string &dir : keep) {
		if (dir.rfind("/tmp/", 0) != 0)
			continue;
		const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		if (fd < 0)
			return failed(dir);
		kept.emplace_back(dir, fd);
	}
	if (mount("none", "/tmp", "tmpfs", 0, nullptr) != 0)
		return failed("mount tmpfs on /tmp");
	for (const auto &[dir, fd] : kept) {
		make_directories(dir);
		const std::string old = "/proc/self/fd/" + std::to_string(fd);
		const bool bound = mount(old.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
		close(fd);
		if (!bound)
			return failed("bind " + dir);
	}
	if (read_only && mount("none", "/tmp", nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
		return failed("remount /tmp read-only");
	return "";
}

} // namespace vorn_test
