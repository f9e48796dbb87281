// `clean-sockets`: the client socket files that callers which crashed left
// in /tmp. Only a socket named exactly as the library names them, whose
// process no longer exists, is removed.
#include "handlers.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr char dir[] = "/tmp";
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

// The process id in a name "vorn_ctrl<pid>-<n>"; 0 for any other name.
pid_t client_socket_pid(const char *name)
{
	if (strncmp(name, prefix, sizeof prefix - 1) != 0)
		return 0;
	long pid, n;
	const char *rest;
	if (!positive_decimal(name + sizeof prefix - 1, &pid, &rest) || *rest != '-' ||
	    !positive_decimal(rest + 1, &n, &rest) || *rest != '\0')
		return 0;
	return static_cast<pid_t>(pid);
}

bool process_exists(pid_t pid)
{
	return kill(pid, 0) == 0 || errno == EPERM;
}

bool same_file(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void run_clean_sockets(invocation &inv)
{
	const bool dry_run = inv.opt("dry-run") != nullptr;
	DIR *d = opendir(dir);
	if (d == nullptr) {
		fail(inv.r, exit_failed, "clean-sockets: cannot read %s: %s", dir, strerror(errno));
		return;
	}
	json_object *removed = json_object_new_array();
	json_object *kept = json_object_new_array();
	for (const struct dirent *e; (e = readdir(d)) != nullptr;) {
		const pid_t pid = client_socket_pid(e->d_name);
		char path[sizeof dir + 256];
		snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
		struct stat before, now;
		if (pid == 0 || lstat(path, &before) != 0 || !S_ISSOCK(before.st_mode) || process_exists(pid))
			continue;
		// Looked at again just before the unlink: a new process of that
		// pid may have bound its own socket there meanwhile.
		if (!dry_run && (lstat(path, &now) != 0 || !same_file(before, now) || process_exists(pid)))
			continue;
		if (!dry_run && unlink(path) != 0) {
			json_object *k = json_object_new_object();
			json_object_object_add(k, "path", json_object_new_string(path));
			json_object_object_add(k, "error", json_object_new_string(strerror(errno)));
			json_object_array_add(kept, k);
			inv.r.text.printf("cannot remove %s: %s\n", path, strerror(errno));
			continue;
		}
		json_object_array_add(removed, json_object_new_string(path));
		inv.r.text.printf("%s %s\n", dry_run ? "would remove" : "removed", path);
	}
	closedir(d);
	const size_t n = json_object_array_length(removed);
	const size_t failed = json_object_array_length(kept);
	inv.r.text.printf("%zu stale client socket file%s %s\n", n, n == 1 ? "" : "s",
			  dry_run ? "to remove" : "removed");
	put_bool(inv.r, "dry_run", dry_run);
	put(inv.r, "removed", removed);
	put(inv.r, "failed", kept);
	if (failed > 0)
		fail(inv.r, exit_failed, "clean-sockets: %zu stale file%s could not be removed", failed,
		     failed == 1 ? "" : "s");
}

} // namespace vornctl
