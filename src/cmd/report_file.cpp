// SPDX-License-Identifier: MIT
#include "cmd/report_file.h"

#include "cmd/table.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vorn {

namespace {

// Reads size bytes from the start of fd into buf; false on a read error.
// A file that shrank meanwhile gives fewer bytes, counted in *got.
bool read_whole(int fd, char *buf, size_t size, size_t *got)
{
	size_t done = 0;
	while (done < size) {
		const ssize_t n = pread(fd, buf + done, size - done, static_cast<off_t>(done));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			break;
		done += static_cast<size_t>(n);
	}
	*got = done;
	return true;
}

// Opens path and reads it whole when it has at most limit bytes, into the
// buffer that room gives for its size (size + 1 bytes); buf and *len are
// written only when the result is ok.
template <typename Room>
report_read read_file(const char *path, size_t limit, Room room, char **buf, size_t *len)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return report_read::no_file;

	report_read result = report_read::failed;
	size_t got = 0;
	const off_t size = lseek(fd, 0, SEEK_END);
	char *into = nullptr;
	if (size > static_cast<off_t>(limit)) {
		result = report_read::too_large;
	} else if (size >= 0 && (into = room(static_cast<size_t>(size))) != nullptr &&
		   read_whole(fd, into, static_cast<size_t>(size), &got)) {
		into[got] = '\0';
		*buf = into;
		*len = strlen(into);
		result = report_read::ok;
	}
	close(fd);
	return result;
}

} // namespace

report_read read_report_file(const char *path, char *buf, size_t *len)
{
	char *text;
	return read_file(path, commands::max_report_size, [buf](size_t) { return buf; }, &text, len);
}

report_read read_whole_report(const char *path, char **text, size_t *len)
{
	char *allocated = nullptr;
	const report_read got = read_file(path, max_whole_report_size, [&allocated](size_t size) {
		allocated = static_cast<char *>(malloc(size + 1));
		return allocated;
	}, text, len);
	if (got != report_read::ok)
		free(allocated);
	return got;
}

} // namespace vorn
