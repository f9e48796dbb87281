// The dump retrievals: the daemon writes a text report into the file named
// in the command before it answers; the library then reads that file.
#include "cmd/frame.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

using vorn::format_text;

namespace {

struct dump_report {
	const char *command_word; // followed by a space and the dump path
	const char *default_path;
	const char *too_large_message; // printed when the file is too large; may be null
};

constexpr dump_report topology = {"dump_topology_v1 1", "/tmp/dump.txt",
				  "topo_buf not enough space!!\n"};
constexpr dump_report de_dump = {"get_de_dump", "/tmp/dump_de.txt", nullptr};
constexpr dump_report ch_score = {"get_ch_plan_score_dump", "/tmp/dump_ch_score.txt", nullptr};
constexpr dump_report ch_scan = {"get_ch_scan_stats_dump", "/tmp/dump_ch_scan.txt", nullptr};

constexpr size_t max_path_len = VORN_DUMP_PATH_MAX;
// The longest command (a 22-character word and a 29-character path) fits whole.
constexpr size_t command_size = 100;
constexpr size_t reply_capacity = 4096;
// The caller's buffer holds the report text and its NUL.
constexpr off_t max_report_size = VORN_DUMP_BUF_SIZE - 1;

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

// Reads the dump file at path into buf as text; buf and *len are written only on success.
int read_report(const dump_report &report, const char *path, char *buf, size_t *len)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		fputs("Error!", stdout);
		return -1;
	}

	int rc = -1;
	size_t got = 0;
	const off_t size = lseek(fd, 0, SEEK_END);
	if (size > max_report_size) {
		if (report.too_large_message != nullptr)
			fputs(report.too_large_message, stdout);
	} else if (size >= 0 && read_whole(fd, buf, static_cast<size_t>(size), &got)) {
		buf[got] = '\0';
		*len = strlen(buf);
		rc = 0;
	}
	close(fd);
	return rc;
}

int retrieve(const dump_report &report, vorn_interface_ctrl *ctrl, char *buf, size_t *len,
	     const char *path)
{
	if (path == nullptr)
		path = report.default_path;
	else if (strnlen(path, max_path_len + 1) > max_path_len)
		return -1;

	char command[command_size];
	const size_t command_len =
		format_text(command, sizeof command, "%s %s", report.command_word, path);

	const int rc = vorn::exchange_for_status<reply_capacity>(ctrl, command, command_len);
	if (rc < 0)
		return rc;
	return read_report(report, path, buf, len);
}

} // namespace

int vorn_interface_get_topology(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
				const char *path)
{
	return retrieve(topology, ctrl, buf, len, path);
}

int vorn_interface_get_de_dump(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
			       const char *path)
{
	return retrieve(de_dump, ctrl, buf, len, path);
}

int vorn_interface_get_ch_score_dump(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
				     const char *path)
{
	return retrieve(ch_score, ctrl, buf, len, path);
}

int vorn_interface_get_ch_scan_dump(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
				    const char *path)
{
	return retrieve(ch_scan, ctrl, buf, len, path);
}
