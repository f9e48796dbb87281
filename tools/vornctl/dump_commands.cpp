// Dump retrievals. The library reads whatever file sits at the dump path
// once the daemon has answered, so vornctl names a fresh file of its own
// for each retrieval (and removes it afterwards): a report left behind by
// an earlier run, or by another client, is never shown as the current one.
#include "commands.h"
#include "decode.h"
#include "queries.h"
#include "stdout_capture.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace vornctl {

namespace {

using dump_call = int (*)(vorn_interface_ctrl *, char *, size_t *, const char *);

constexpr size_t dump_buffer_size = 15000; // the library's limit for a report and its NUL
constexpr size_t dump_path_room = 29;

std::string own_dump_path(const char *tag)
{
	return "/tmp/vornctl" + std::to_string(getpid()) + "-" + tag + ".txt";
}

dump_text read_dump(vorn_interface_ctrl *ctrl, dump_call call, const char *tag, const std::string &user_path)
{
	dump_text d;
	d.path = user_path.empty() ? own_dump_path(tag) : user_path;
	if (user_path.empty())
		unlink(d.path.c_str());
	std::vector<char> buf(dump_buffer_size);
	size_t len = 0;
	capture_stdout(
		[&] {
			errno = 0;
			d.rc = call(ctrl, buf.data(), &len, d.path.c_str());
			d.saved_errno = errno;
		},
		[&](const std::string &line) {
			if (line.find("Error!") != std::string::npos)
				d.file_missing = true;
			else
				std::fprintf(stderr, "%s\n", line.c_str());
		});
	if (d.rc == 0)
		d.text.assign(buf.data(), len);
	if (user_path.empty())
		unlink(d.path.c_str());
	return d;
}

outcome dump_outcome(const dump_text &d, const char *command)
{
	outcome o = from_result(d.rc, d.saved_errno, command);
	o.data["path"] = d.path;
	if (d.rc == 0) {
		o.data["length"] = d.text.size();
		o.data["text"] = d.text;
		o.text = d.text.empty() || d.text.back() == '\n' ? d.text : d.text + "\n";
	} else if (d.file_missing) {
		o.error = std::string(command) + ": the daemon answered but wrote no report at " + d.path;
	} else if (o.code == exit_failed) {
		o.error = std::string(command) + ": no report (the path is over " + std::to_string(dump_path_room) +
			  " characters, or the report is 15000 bytes or more)";
	}
	return o;
}

// The topology as a table of its devices, when the report names any.
void tabulate_topology(const dump_text &d, outcome &o)
{
	const topology_summary s = summarise_topology(d.text);
	o.data["devices"] = devices_json(s);
	const std::string table = devices_table(s);
	if (!table.empty())
		o.text = table + "\n" + s.text + "\n";
}

struct dump_command {
	const char *name;
	const char *description;
	const char *tag;
	dump_call call;
	void (*tabulate)(const dump_text &, outcome &); // nullptr: the report is shown as it is
};

const std::vector<dump_command> dump_commands = {
	{"topology", "the mesh topology report (dump_topology_v1)", "topo", vorn_interface_get_topology,
	 tabulate_topology},
	{"de-dump", "the DE report (get_de_dump)", "de", vorn_interface_get_de_dump, nullptr},
	{"ch-score", "the channel-plan score report (get_ch_plan_score_dump)", "score",
	 vorn_interface_get_ch_score_dump, nullptr},
	{"ch-scan-stats", "the channel-scan statistics report (get_ch_scan_stats_dump)", "scan",
	 vorn_interface_get_ch_scan_dump, nullptr},
};

} // namespace

dump_text read_topology(vorn_interface_ctrl *ctrl)
{
	return read_dump(ctrl, vorn_interface_get_topology, "topo", "");
}

void add_dump_commands(registry &reg)
{
	for (const dump_command &dc : dump_commands) {
		struct choices {
			std::string path;
			bool raw = false;
		};
		auto opt = std::make_shared<choices>();
		CLI::App *sub = reg.add(dc.name, dc.description, [&dc, opt](context &ctx) {
			return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) {
				const dump_text d = read_dump(ctrl, dc.call, dc.tag, opt->path);
				outcome o = dump_outcome(d, dc.name);
				if (o.code == exit_ok && dc.tabulate && !opt->raw)
					dc.tabulate(d, o);
				return o;
			});
		});
		if (dc.tabulate)
			sub->add_flag("--raw", opt->raw, "show the report as the daemon wrote it");
		sub->add_option("--path", opt->path, "dump file for the daemon to write (at most 29 characters; kept)")
			->check([](const std::string &p) {
				return p.size() <= dump_path_room ? std::string() : std::string("at most 29 characters");
			});
	}
}

} // namespace vornctl
