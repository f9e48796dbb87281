// `status`, one overview of the daemon, and `monitor`, its events.
#include "commands.h"
#include "decode.h"
#include "queries.h"
#include "render.h"

#include <cerrno>
#include <cstdio>


namespace vornctl {

namespace {

// A row of the overview, shown under key in the JSON and under label in the text. line runs on the
// data of a query that succeeded, so it may index the fields without a test.
struct status_part {
	const char *key;
	const char *label;
	outcome (*query)(vorn_interface_ctrl *);
	std::string (*line)(const nlohmann::ordered_json &);
};

std::string coded(const nlohmann::ordered_json &d, const char *value, const char *name)
{
	// A missing name leaves the bare number: 2 with the name "agent" gives "2 (agent)", without
	// one "2". The value itself must exist, as operator[] on a const object cannot add it.
	const std::string n = d.value(name, "");
	return d[value].dump() + (n.empty() ? "" : " (" + n + ")");
}

const std::vector<status_part> status_parts = {
	{"role", "role", query_role, [](const auto &d) { return coded(d, "role", "role_name"); }},
	{"connection", "connection",
	 query_conn_status,
	 [](const auto &d) { return coded(d, "status1", "status1_name") + ", agents connected: " + d["status2"].dump(); }},
	{"backhaul_status", "backhaul", query_bh_status, [](const auto &d) { return coded(d, "bh_status", "bh_status_name"); }},
	{"backhaul_type", "backhaul type", query_bh_type, [](const auto &d) { return coded(d, "bh_type", "bh_type_name"); }},
	{"clients", "clients", query_clients, [](const auto &d) { return d["count"].dump(); }},
};

outcome status(vorn_interface_ctrl *ctrl, const std::string &address)
{
	outcome o;
	std::vector<table_row> rows = {{"daemon", address}};
	std::string devices;
	o.data["daemon"] = address;
	for (const status_part &part : status_parts) {
		outcome p = part.query(ctrl);
		// The part's JSON leaves out the call's rc and, for clients, the list; the count stays,
		// and line reads it.
		p.data.erase("result");
		if (part.query == query_clients)
			p.data.erase("clients");
		if (p.code != exit_ok) {
			rows.push_back({part.label, "unavailable"});
			// Null marks a part that was asked for and failed. Parts after the break below get
			// neither key nor row.
			o.data[part.key] = nullptr;
			// A later failure overwrites an earlier one, and a later success does not clear it.
			o.code = p.code;
			o.error = p.error;
			if (p.code == exit_timeout || p.code == exit_busy)
				break; // every further query would wait as long
			continue;
		}
		rows.push_back({part.label, part.line(p.data)});
		o.data[part.key] = p.data;
	}
	if (o.code != exit_timeout && o.code != exit_busy) {
		const dump_text topo = read_topology(ctrl);
		if (topo.rc == 0) {
			const topology_summary s = summarise_topology(topo.text);
			o.data["topology"] = {{"summary", s.text}, {"devices", devices_json(s)}};
			rows.push_back({"topology", s.text});
			devices = devices_table(s);
		} else {
			o.data["topology"] = nullptr;
			rows.push_back({"topology", "unavailable"});
			// The error of an earlier part takes precedence over the topology's.
			if (o.code == exit_ok) {
				o.code = topo.rc == -2 ? exit_timeout : exit_failed;
				o.error = "status: the topology report could not be read";
			}
		}
	}
	// Built after failures too, so the parts that could be read still appear.
	o.text = render_rows(rows);
	if (!devices.empty())
		o.text += "\n" + devices;
	return o;
}

} // namespace

void add_overview_commands(registry &reg)
{
	reg.add("status", "an overview: role, connection, backhaul, clients and topology", [](context &ctx) {
		return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) { return status(ctrl, ctx.daemon.address()); });
	});
}

} // namespace vornctl
