// SPDX-License-Identifier: MIT
#include "textfile.h"

#include "backoff.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn_exporter {

namespace {

constexpr char temporary_infix[] = ".tmp-";

int write_all(int fd, const char *text, size_t len)
{
	while (len > 0) {
		const ssize_t n = write(fd, text, len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return errno;
		text += n;
		len -= static_cast<size_t>(n);
	}
	return 0;
}

// Writes the temporary at tmp; 0 or the errno, with what failed in *what.
int write_temporary(const char *tmp, const char *text, size_t len, const char **what, bool *created)
{
	*what = "cannot create a file beside";
	const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
	if (fd < 0)
		return errno;
	*created = true;
	*what = "cannot write a file beside";
	// The mode is the file's whatever the umask: node-exporter runs as another user.
	int e = fchmod(fd, 0644) < 0 ? errno : 0;
	if (e == 0)
		e = write_all(fd, text, len);
	if (e == 0 && fsync(fd) < 0)
		e = errno;
	if (close(fd) < 0 && e == 0)
		e = errno;
	return e;
}

} // namespace

int write_textfile(textfile &t, const char *text, size_t len)
{
	char tmp[PATH_MAX];
	const int n = snprintf(tmp, sizeof tmp, "%s%s%016llx", t.path, temporary_infix,
			       static_cast<unsigned long long>(system_random(nullptr)));
	const char *what = "cannot name a file beside";
	bool created = false;
	int e = n < 0 || static_cast<size_t>(n) >= sizeof tmp ? ENAMETOOLONG : 0;
	if (e == 0)
		e = write_temporary(tmp, text, len, &what, &created);
	if (e == 0 && rename(tmp, t.path) < 0) {
		e = errno;
		what = "cannot rename a new file onto";
	}
	if (e != 0 && created)
		unlink(tmp);
	if (e != 0 && e != t.last_errno)
		fprintf(t.err, "vorn-exporter: %s %s: %s\n", what, t.path, strerror(e));
	else if (e == 0 && t.last_errno != 0)
		fprintf(t.err, "vorn-exporter: %s written again\n", t.path);
	t.last_errno = e;
	return e;
}

} // namespace vorn_exporter
