// The dump retrievals: the daemon writes a text report into the file named
// in the command before it answers; the library then reads that file.
#include "cmd/report_file.h"
#include "cmd/run.h"

#include <stdio.h>
#include <string.h>

namespace cmds = vorn::commands;

namespace {

struct dump_report {
	const vorn::command &row;
	const char *default_path;
	const char *too_large_message; // printed when the file is too large; may be null
};

constexpr dump_report topology = {cmds::topology_dump, "/tmp/dump.txt", "topo_buf not enough space!!\n"};
constexpr dump_report de_dump = {cmds::de_dump, "/tmp/dump_de.txt", nullptr};
constexpr dump_report ch_score = {cmds::ch_score_dump, "/tmp/dump_ch_score.txt", nullptr};
constexpr dump_report ch_scan = {cmds::ch_scan_dump, "/tmp/dump_ch_scan.txt", nullptr};

int read_report(const dump_report &report, const char *path, char *buf, size_t *len)
{
	switch (vorn::read_report_file(path, buf, len)) {
	case vorn::report_read::ok:
		return 0;
	case vorn::report_read::no_file:
		fputs("Error!", stdout);
		return -1;
	case vorn::report_read::too_large:
		if (report.too_large_message != nullptr)
			fputs(report.too_large_message, stdout);
		return -1;
	case vorn::report_read::failed:
		break;
	}
	return -1;
}

int retrieve(const dump_report &report, vorn_interface_ctrl *ctrl, char *buf, size_t *len,
	     const char *path)
{
	if (path == nullptr)
		path = report.default_path;
	else if (strnlen(path, cmds::max_dump_path_len + 1) > cmds::max_dump_path_len)
		return -1;

	char text[vorn::max_text_size];
	const vorn::command_text t = vorn::format_text(text, report.row.shape.text_size, report.row.format, path);
	const int rc = vorn::run_text(ctrl, report.row.shape, text, t.len);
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
