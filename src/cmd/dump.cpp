// SPDX-License-Identifier: MIT
// The dump retrievals: the daemon writes a text report into the file named
// in the command before it answers; the library then reads that file.
#include "cmd/dump.h"
#include "cmd/report_file.h"
#include "cmd/run.h"

#include <stdio.h>
#include <string.h>

namespace cmds = vorn::commands;

namespace vorn {

// The only row with a message for a report that is too large; the other three hold null there, so
// read_report fails for them without printing.
const dump_report dumps::topology = {cmds::topology_dump, "/tmp/dump.txt", "topo_buf not enough space!!\n"};
const dump_report dumps::de_dump = {cmds::de_dump, "/tmp/dump_de.txt", nullptr};
const dump_report dumps::ch_score = {cmds::ch_score_dump, "/tmp/dump_ch_score.txt", nullptr};
const dump_report dumps::ch_scan = {cmds::ch_scan_dump, "/tmp/dump_ch_scan.txt", nullptr};

const char *dump_path(const dump_report &report, const char *path)
{
	if (path == nullptr)
		return report.default_path;
	// strnlen stops one byte past the limit, which is enough to tell a path of exactly
	// max_dump_path_len (kept) from a longer one (refused), however long the text is.
	return strnlen(path, cmds::max_dump_path_len + 1) > cmds::max_dump_path_len ? nullptr : path;
}

int read_report(const dump_report &report, const char *path, char *buf, size_t *len)
{
	switch (read_report_file(path, buf, len)) {
	case report_read::ok:
		return 0;
	case report_read::no_file:
		fputs("Error!", stdout);
		return -1;
	case report_read::too_large:
		if (report.too_large_message != nullptr)
			fputs(report.too_large_message, stdout);
		return -1;
	// Fails like the other cases but prints nothing; the caller sees the same -1.
	case report_read::failed:
		break;
	}
	return -1;
}

} // namespace vorn

namespace {

int retrieve(const vorn::dump_report &report, vorn_interface_ctrl *ctrl, char *buf, size_t *len,
	     const char *path)
{
	// Settled once, before anything is sent: the daemon is told to write the same path that is
	// read back below, and a path too long ends here with no command sent.
	path = vorn::dump_path(report, path);
	if (path == nullptr)
		return -1;

	char text[vorn::max_text_size];
	const vorn::command_text t = vorn::format_text(text, report.row.shape.text_size, report.row.format, path);
	const int rc = vorn::run_text(ctrl, report.row.shape, text, t.len);
	// The file is read only after the command succeeded, since an earlier dump may still lie at
	// that path. A negative result goes to the caller as it is, with buf and len not yet handed to
	// read_report.
	if (rc < 0)
		return rc;
	return vorn::read_report(report, path, buf, len);
}

} // namespace

int vorn_interface_get_topology(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
				const char *path)
{
	return retrieve(vorn::dumps::topology, ctrl, buf, len, path);
}

int vorn_interface_get_de_dump(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
			       const char *path)
{
	return retrieve(vorn::dumps::de_dump, ctrl, buf, len, path);
}

int vorn_interface_get_ch_score_dump(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
				     const char *path)
{
	return retrieve(vorn::dumps::ch_score, ctrl, buf, len, path);
}

int vorn_interface_get_ch_scan_dump(struct vorn_interface_ctrl *ctrl, char *buf, size_t *len,
				    const char *path)
{
	return retrieve(vorn::dumps::ch_scan, ctrl, buf, len, path);
}
