// Dump retrievals. The daemon writes the report into the file named in the
// command; vornctl names a fresh file of its own for each retrieval unless
// told otherwise, so that a report left behind by an earlier run, or by
// another client, is never shown as the current one.
#include "handlers.h"

#include "cleanup.h"
#include "daemon.h"
#include "decode.h"

#include "cmd/frame.h"
#include "cmd/report_file.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vornctl {

namespace rows = vorn::commands;

namespace {

// Each report's own file: /tmp/vornctl<pid>-<tag>.txt, within the daemon's
// 29 characters for every pid.
const char *tag_of(const vorn::command &row)
{
	if (&row == &rows::topology_dump)
		return "topo";
	if (&row == &rows::de_dump)
		return "de";
	if (&row == &rows::ch_score_dump)
		return "score";
	return "scan";
}

// The dump path: the user's, made absolute, or a fresh one of vornctl's
// own. False with the error set when the daemon could not take it.
bool dump_path(invocation &inv, const vorn::command &row, const char *user_path, char *path, size_t size)
{
	if (user_path == nullptr) {
		snprintf(path, size, "/tmp/vornctl%d-%s.txt", static_cast<int>(getpid()), tag_of(row));
		unlink(path);
		remember_report_file(path);
		return true;
	}
	if (*user_path == '\0') {
		fail(inv.r, exit_usage, "%s: --path is empty", inv.cmd->name);
		return false;
	}
	// The daemon runs elsewhere: a relative path would be its own.
	char *absolute = os_rel2abs_path(user_path);
	if (absolute == nullptr) {
		fail(inv.r, exit_failed, "%s: cannot make %s absolute: %s", inv.cmd->name, user_path, strerror(errno));
		return false;
	}
	const size_t len = strlen(absolute);
	if (len > rows::max_dump_path_len) {
		fail(inv.r, exit_usage, "%s: --path %s has %zu characters; the daemon takes at most %zu", inv.cmd->name,
		     absolute, len, rows::max_dump_path_len);
		free(absolute);
		return false;
	}
	snprintf(path, size, "%s", absolute);
	free(absolute);
	return true;
}

void read_failed(invocation &inv, vorn::report_read why, const char *path)
{
	switch (why) {
	case vorn::report_read::ok:
		return;
	case vorn::report_read::no_file:
		fail(inv.r, exit_failed, "%s: the daemon answered but wrote no report at %s", inv.cmd->name, path);
		return;
	case vorn::report_read::too_large:
		fail(inv.r, exit_failed, "%s: the report at %s is larger than %zu bytes", inv.cmd->name, path,
		     rows::max_report_size);
		return;
	case vorn::report_read::failed:
		fail(inv.r, exit_failed, "%s: cannot read the report at %s: %s", inv.cmd->name, path, strerror(errno));
		return;
	}
}

} // namespace

bool read_dump(invocation &inv, const vorn::command &row, const char *user_path, char *buf, size_t *len,
	       char *path)
{
	if (!dump_path(inv, row, user_path, path, dump_path_size))
		return false;
	char text[vorn::max_text_size];
	const vorn::command_text t = vorn::format_text(text, row.shape.text_size, row.format, path);
	datagram_answer a;
	bool ok = ask(inv, row.shape.kind, text, t.len, a);
	if (ok) {
		const vorn::report_read got = vorn::read_report_file(path, buf, len);
		read_failed(inv, got, path);
		ok = got == vorn::report_read::ok;
	}
	if (user_path == nullptr) {
		unlink(path);
		remember_report_file(nullptr);
	}
	return ok;
}

void run_dump(invocation &inv)
{
	char *report = static_cast<char *>(malloc(rows::max_report_size + 1));
	if (report == nullptr) {
		fail(inv.r, exit_failed, "%s: out of memory", inv.cmd->name);
		return;
	}
	size_t len = 0;
	const char *user_path = inv.opt("path");
	char path[dump_path_size];
	if (read_dump(inv, *inv.cmd->row, user_path, report, &len, path)) {
		put_str(inv.r, "path", path);
		put_bool(inv.r, "kept", user_path != nullptr);
		put_int(inv.r, "length", static_cast<int64_t>(len));
		put_str(inv.r, "text", report);
		topology_summary s;
		if (inv.cmd->row == &rows::topology_dump) {
			summarise_topology(report, s);
			put(inv.r, "devices", json_object_get(s.list));
		}
		if (!s.table.empty() && inv.opt("raw") == nullptr) {
			char line[256];
			topology_line(s, line, sizeof line);
			s.table.render(inv.r.text);
			inv.r.text.printf("\n%s\n", line);
		} else {
			inv.r.text.append(report, len);
			if (len > 0 && report[len - 1] != '\n')
				inv.r.text.append("\n", 1);
		}
	}
	free(report);
}

} // namespace vornctl
