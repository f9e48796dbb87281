// SPDX-License-Identifier: MIT
// Whom vornctl talks to, and why it could not: the owner of the daemon's
// socket file, and what stands where the library makes vornctl's own
// client socket. On a router vornctl runs as root and sends root's
// commands; whoever binds the daemon's path while the daemon is down
// receives them and answers them.
#include "daemon/trust.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr char abstract_prefix[] = "@abstract:";
constexpr char client_socket_format[] = "/tmp/vorn_ctrl%d-%d";

const char *user_name(uid_t uid)
{
	const struct passwd *pw = getpwuid(uid);
	return pw != nullptr ? pw->pw_name : "an unknown user";
}

const char *kind_of(mode_t mode)
{
	if (S_ISDIR(mode))
		return "a directory";
	if (S_ISREG(mode))
		return "a file";
	if (S_ISLNK(mode))
		return "a symbolic link";
	if (S_ISSOCK(mode))
		return "a socket";
	return "a special file";
}

} // namespace

bool socket_owner_trusted(result &r, const char *address, bool any_owner)
{
	struct stat st;
	if (any_owner || strncmp(address, abstract_prefix, sizeof abstract_prefix - 1) == 0 ||
	    stat(address, &st) != 0 || !S_ISSOCK(st.st_mode))
		return true;
	if (st.st_uid == 0 || st.st_uid == getuid())
		return true;
	fail(r, exit_failed,
	     "the socket %s belongs to %s (uid %u), neither root nor you: vornctl does not send its commands "
	     "there; --trust-socket-owner talks to it anyway",
	     address, user_name(st.st_uid), static_cast<unsigned>(st.st_uid));
	return false;
}

void explain_failed_open(result &r, const char *address, const char *named_by, int err, int opens)
{
	char from[64] = "";
	if (named_by != nullptr)
		snprintf(from, sizeof from, ", the socket %s names", named_by);
	char own[64];
	snprintf(own, sizeof own, client_socket_format, static_cast<int>(getpid()), opens);
	struct stat st;
	if (err == EROFS) {
		fail(r, exit_failed, "cannot make the client socket %s: /tmp is read-only", own);
		return;
	}
	if (err == EADDRINUSE && lstat(own, &st) == 0) {
		fail(r, exit_failed, "cannot make the client socket %s: %s of %s (uid %u) is in the way", own,
		     kind_of(st.st_mode), user_name(st.st_uid), static_cast<unsigned>(st.st_uid));
		return;
	}
	const bool abstract = strncmp(address, abstract_prefix, sizeof abstract_prefix - 1) == 0;
	if (!abstract && stat(address, &st) == 0 && !S_ISSOCK(st.st_mode)) {
		fail(r, exit_no_daemon, "no daemon at %s%s: it is %s, not a socket", address, from, kind_of(st.st_mode));
		return;
	}
	if (!abstract && address[0] == '@' && err == ENOENT) {
		// Captures and tshark show an abstract name as @NAME.
		fail(r, exit_no_daemon, "no daemon at %s%s: no such file; an abstract socket is written @abstract:%s",
		     address, from, address + 1);
		return;
	}
	fail(r, exit_no_daemon,
	     "no daemon at %s%s%s%s%s; is vornd running? Use -p SOCKET or set VORN_CTRL for another socket, "
	     "or --simulate to try against a simulated mesh",
	     address, from, err != 0 ? " (" : "", err != 0 ? strerror(err) : "", err != 0 ? ")" : "");
}

} // namespace vornctl
