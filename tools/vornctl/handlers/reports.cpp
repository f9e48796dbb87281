// SPDX-License-Identifier: MIT
// Dump retrievals. The daemon writes the report into the file named in the
// command; vornctl names a fresh file of its own for each retrieval unless
// told otherwise, so that a report left behind by an earlier run, or by
// another client, is never shown as the current one.
#include "handlers/handlers.h"

#include "cleanup.h"
#include "daemon/daemon.h"
#include "output/output.h"
#include "output/records.h"
#include "output/topology.h"

#include "cmd/frame.h"
#include "cmd/report_file.h"

#include "bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vornctl {

namespace rows = vorn::commands;

namespace {

// vornctl's own report files live in a directory that it makes for itself
// (mode 0700, a name nobody can guess), so that nobody can plant a file or
// a link where the daemon, as root, is to write. The report's path fits
// the daemon's 29 characters.
constexpr char private_dir_template[] = "/tmp/vornctl-XXXXXX";
constexpr char own_report_name[] = "/report";
static_assert(sizeof private_dir_template - 1 + sizeof own_report_name - 1 <= rows::max_dump_path_len);

char private_dir[sizeof private_dir_template];

// The path of vornctl's own report file; false with the error set.
bool own_report_path(invocation &inv, char *path, size_t size)
{
	if (private_dir[0] == '\0') {
		char dir[sizeof private_dir_template];
		memcpy(dir, private_dir_template, sizeof dir);
		if (mkdtemp(dir) == nullptr) {
			fail(inv.r, exit_failed, "%s: cannot make a private directory for the report in /tmp: %s",
			     inv.cmd->name, strerror(errno));
			return false;
		}
		memcpy(private_dir, dir, sizeof dir);
		remember_private_dir(private_dir);
	}
	snprintf(path, size, "%s%s", private_dir, own_report_name);
	remember_report_file(path);
	return true;
}

// The dump path: the user's, made absolute, or a fresh one of vornctl's
// own. False with the error set when the daemon could not take it.
bool dump_path(invocation &inv, const char *user_path, char *path, size_t size)
{
	if (user_path == nullptr)
		return own_report_path(inv, path, size);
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
		     vorn::max_whole_report_size);
		return;
	case vorn::report_read::failed:
		fail(inv.r, exit_failed, "%s: cannot read the report at %s: %s", inv.cmd->name, path, strerror(errno));
		return;
	}
}

// The report's text, escaped for a terminal; as the daemon wrote it only
// for --raw when standard output is not one.
void show_report(invocation &inv, const char *report, size_t len)
{
	if (inv.opt("raw") != nullptr && isatty(STDOUT_FILENO) != 1)
		print_text_bytes(inv.r, report, len);
	else
		print_text_escaped(inv.r, report, len, vorn_tools::keep_lines | vorn_tools::keep_utf8);
	if (len > 0 && report[len - 1] != '\n')
		print_text(inv.r, "\n");
}

// Feeds dot to Graphviz's dot and takes its SVG; false with the error set.
bool dot_to_svg(invocation &inv, const text_buf &dot, text_buf &svg)
{
	// dot's input is a socket, so that a dot that ended early (or never
	// started) fails the write instead of raising SIGPIPE, which would end
	// vornctl as if its own reader had gone.
	int in[2], out[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) < 0 || pipe2(out, O_CLOEXEC) < 0) {
		fail(inv.r, exit_failed, "topology: cannot run dot: %s", strerror(errno));
		return false;
	}
	const pid_t pid = fork();
	if (pid == 0) {
		dup2(in[0], STDIN_FILENO);
		dup2(out[1], STDOUT_FILENO);
		const char *argv[] = {"dot", "-Tsvg", nullptr};
		execvp(argv[0], const_cast<char *const *>(argv));
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	// The graph is small and dot reads all of it before it writes.
	for (size_t done = 0; pid > 0 && done < dot.size();) {
		const ssize_t n = send(in[1], dot.c_str() + done, dot.size() - done, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		done += static_cast<size_t>(n);
	}
	close(in[1]);
	char buf[4096];
	for (ssize_t n; pid > 0 && (n = read(out[0], buf, sizeof buf)) != 0;)
		if (n > 0)
			svg.append(buf, static_cast<size_t>(n));
		else if (errno != EINTR)
			break;
	close(out[0]);
	int status = 0;
	if (pid < 0 || waitpid(pid, &status, 0) < 0) {
		fail(inv.r, exit_failed, "topology: cannot run dot: %s", strerror(errno));
		return false;
	}
	if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
		fail(inv.r, exit_failed, "topology: --format svg needs Graphviz's dot on the PATH (Debian: graphviz)");
		return false;
	}
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fail(inv.r, exit_failed, "topology: dot failed");
		return false;
	}
	return true;
}

// The topology in the --format asked for (checked as a choice): a table
// (the default), dot, netjson or svg; in the JSON form under the format's
// name (the DOT and SVG texts, the NetJSON object).
void show_topology(invocation &inv, const char *report)
{
	topology t;
	parse_topology(report, t);
	put(inv.r, "devices", json_object_get(t.devices));
	const char *format = inv.opt("format") != nullptr ? inv.opt("format") : "table";
	const bool with_clients = inv.opt("clients") != nullptr;
	if (strcmp(format, "table") == 0) {
		char line[256];
		topology_line(t, line, sizeof line);
		table_text table;
		topology_table(t, table);
		print_table(inv.r, table);
		print_text(inv.r, "%s%s\n", table.empty() ? "" : "\n", line);
		return;
	}
	put_str(inv.r, "format", format);
	if (strcmp(format, "netjson") == 0) {
		json_object *graph = topology_netjson(t, with_clients);
		text_buf pretty;
		json_text(graph, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED, pretty);
		print_value(inv.r, "netjson", graph, "%s\n", pretty.c_str());
		return;
	}
	text_buf dot;
	topology_dot(t, with_clients, dot);
	if (strcmp(format, "dot") == 0) {
		print_str(inv.r, "dot", "%s", dot.c_str());
		return;
	}
	text_buf svg;
	if (dot_to_svg(inv, dot, svg))
		print_str(inv.r, "svg", "%s", svg.c_str());
}

} // namespace

bool read_dump(invocation &inv, const vorn::command &row, const char *user_path, char **text, size_t *len,
	       char *path)
{
	*text = nullptr;
	if (!dump_path(inv, user_path, path, dump_path_size))
		return false;
	char command[vorn::max_text_size];
	const vorn::command_text t = vorn::format_text(command, row.shape.text_size, row.format, path);
	datagram_answer a;
	bool ok = ask(inv, row.shape.kind, command, t.len, a);
	if (ok) {
		const vorn::report_read got = vorn::read_whole_report(path, text, len);
		read_failed(inv, got, path);
		ok = got == vorn::report_read::ok;
	}
	if (user_path == nullptr) {
		unlink(path);
		remember_report_file(nullptr);
	}
	return ok;
}

namespace {

// Reads the row's report at --path or through a fresh file into *report
// and puts what every report shows in the document; false with the error
// set.
bool retrieve(invocation &inv, char **report, size_t *len)
{
	const char *user_path = inv.opt("path");
	char path[dump_path_size];
	if (!read_dump(inv, *inv.cmd->row, user_path, report, len, path))
		return false;
	// vornctl's own file is gone by now: only a kept one has a path to show.
	if (user_path != nullptr)
		put_str(inv.r, "path", path);
	put_bool(inv.r, "kept", user_path != nullptr);
	put_int(inv.r, "length", static_cast<int64_t>(*len));
	return true;
}

// run_dump and run_topology: the report for show, which gets its text.
void with_report(invocation &inv, void (*show)(invocation &inv, const char *report, size_t len))
{
	char *report;
	size_t len = 0;
	if (retrieve(inv, &report, &len))
		show(inv, report, len);
	free(report);
}

} // namespace

// A report of records: its lines taken apart for the JSON form.
void run_dump(invocation &inv)
{
	with_report(inv, [](invocation &i, const char *report, size_t len) {
		put_report_records(report, len, i.r.doc);
		show_report(i, report, len);
	});
}

void run_topology(invocation &inv)
{
	with_report(inv, [](invocation &i, const char *report, size_t len) {
		put_str(i.r, "text", report);
		if (i.opt("raw") != nullptr)
			show_report(i, report, len);
		else
			show_topology(i, report);
	});
}

bool read_topology(invocation &inv, topology &t)
{
	char *report;
	size_t len = 0;
	char path[dump_path_size];
	const bool ok = read_dump(inv, rows::topology_dump, nullptr, &report, &len, path);
	if (ok)
		parse_topology(report, t);
	free(report);
	return ok;
}

} // namespace vornctl
