// SPDX-License-Identifier: MIT
// `clean-sockets`: the client socket files that callers which crashed left
// in /tmp (or --dir). Only a socket named exactly as the library names
// them that nobody serves any more is removed. The pid in its name does not
// tell: a child that inherited a connection across fork still receives on
// it after its parent ended, and the pid of an ended process is used again.
// A connect that is refused does tell: no socket is bound there.
#include "handlers/handlers.h"
#include "sockets.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr char default_dir[] = "/tmp";
constexpr char prefix[] = "vorn_ctrl";

// Decimal digits as the library prints a positive int: no sign, no leading
// zero; the text after them in *end.
bool positive_decimal(const char *s, long *value, const char **end)
{
	if (*s < '1' || *s > '9')
		return false;
	long v = 0;
	for (; *s >= '0' && *s <= '9'; s++) {
		v = v * 10 + (*s - '0');
		if (v > INT_MAX)
			return false;
	}
	*value = v;
	*end = s;
	return true;
}

// True for a name "vorn_ctrl<pid>-<n>".
bool client_socket_name(const char *name)
{
	if (strncmp(name, prefix, sizeof prefix - 1) != 0)
		return false;
	long pid, n;
	const char *rest;
	return positive_decimal(name + sizeof prefix - 1, &pid, &rest) && *rest == '-' &&
	       positive_decimal(rest + 1, &n, &rest) && *rest == '\0';
}

// Stale only when the connect is refused. Any other failure (another
// user's socket that this user may not write to, say) leaves it be.
bool nobody_serves(const char *path)
{
	struct sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	if (strlen(path) >= sizeof addr.sun_path)
		return false;
	memcpy(addr.sun_path, path, strlen(path) + 1);
	return vorn_tools::refuses_connections(addr);
}

bool same_file(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void run_clean_sockets(invocation &inv)
{
	const bool dry_run = inv.opt("dry-run") != nullptr;
	const char *dir = inv.opt("dir") != nullptr ? inv.opt("dir") : default_dir;
	DIR *d = opendir(dir);
	if (d == nullptr) {
		fail(inv.r, exit_failed, "clean-sockets: cannot read %s: %s", dir, strerror(errno));
		return;
	}
	json_object *removed = json_object_new_array();
	json_object *kept = json_object_new_array();
	for (const struct dirent *e; (e = readdir(d)) != nullptr;) {
		char path[PATH_MAX];
		snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
		struct stat before, now;
		if (!client_socket_name(e->d_name) || lstat(path, &before) != 0 || !S_ISSOCK(before.st_mode) ||
		    !nobody_serves(path))
			continue;
		// Looked at again just before the unlink: a new process may have
		// bound its own socket there meanwhile.
		if (!dry_run && (lstat(path, &now) != 0 || !same_file(before, now) || !nobody_serves(path)))
			continue;
		if (!dry_run && unlink(path) != 0) {
			json_object *k = json_object_new_object();
			json_object_object_add(k, "path", json_object_new_string(path));
			json_object_object_add(k, "error", json_object_new_string(strerror(errno)));
			json_object_array_add(kept, k);
			print_text(inv.r, "cannot remove %s: %s\n", path, strerror(errno));
			continue;
		}
		json_object_array_add(removed, json_object_new_string(path));
		print_text(inv.r, "%s %s\n", dry_run ? "would remove" : "removed", path);
	}
	closedir(d);
	const size_t n = json_object_array_length(removed);
	const size_t failed = json_object_array_length(kept);
	print_text(inv.r, "%zu stale client socket file%s %s\n", n, n == 1 ? "" : "s", dry_run ? "to remove" : "removed");
	put_bool(inv.r, "dry_run", dry_run);
	put(inv.r, "removed", removed);
	put(inv.r, "failed", kept);
	if (failed > 0)
		fail(inv.r, exit_failed, "clean-sockets: %zu stale file%s could not be removed", failed,
		     failed == 1 ? "" : "s");
}

} // namespace vornctl
