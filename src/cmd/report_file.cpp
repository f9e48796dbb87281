// SPDX-License-Identifier: MIT
#include "cmd/report_file.h"

#include "cmd/table.h"

#include <errno.h>
#include <fcntl.h>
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

} // namespace

report_read read_report_file(const char *path, char *buf, size_t *len)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return report_read::no_file;

	report_read result = report_read::failed;
	size_t got = 0;
	const off_t size = lseek(fd, 0, SEEK_END);
	if (size > static_cast<off_t>(commands::max_report_size)) {
		result = report_read::too_large;
	} else if (size >= 0 && read_whole(fd, buf, static_cast<size_t>(size), &got)) {
		buf[got] = '\0';
		*len = strlen(buf);
		result = report_read::ok;
	}
	close(fd);
	return result;
}

} // namespace vorn
