// SPDX-License-Identifier: MIT
// The JSON documents as a program reads them: a member means one thing of
// one type wherever it stands, and the man page names each one.
#include "vornctl_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>

namespace vorn_test {
namespace {

using nlohmann::json;

// Commands that read, and a few that act, on a fresh simulated mesh: every
// member any of them prints.
const std::vector<std::vector<std::string>> documented_commands = {
	{"status"}, {"role"}, {"conn-status"}, {"bh-status"}, {"bh-type"}, {"clients"}, {"bh-ap"}, {"fh-ap"},
	{"topology"}, {"topology", "--format", "dot"}, {"topology", "--format", "netjson", "--clients"}, {"de-dump"}, {"ch-score"}, {"ch-scan-stats"},
	{"de-stats", "all"}, {"scan", "5g", "36", "x"}, {"scan-result", "5g"}, {"read-bh-config"},
	{"ch-scan", "5g"}, {"raw", "GET role"}, {"steering", "on"}, {"help"}, {"help", "steer"}, {"help", "values"},
	{"completion", "devices"}, {"send-data", "a", "b", "--hex", "00"}, {"steer", "02:c1:1e:00:00:99", "02:76:6e:10:01:01"},
};

// The kind of object a member is in: "" for the document, else the member
// that holds it (or the list of them). A BSS is one kind whether the
// topology report or an interface answer gives it.
std::string kind_of(const std::string &holder)
{
	return holder == "interfaces" ? "bsses" : holder;
}

using member_types = std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>>;

// (kind, member) -> JSON type -> a command that printed it. A NetJSON graph
// is its format's, and the records of a report carry the daemon's keys:
// neither is walked.
void walk(const json &j, const std::string &holder, const std::string &command, member_types &seen)
{
	if (j.is_array()) {
		for (const json &e : j)
			walk(e, holder, command, seen);
		return;
	}
	if (!j.is_object())
		return;
	for (const auto &[key, value] : j.items()) {
		if (!value.is_null())
			seen[{kind_of(holder), key}].emplace(value.type_name(), command);
		if (key != "netjson" && key != "records")
			walk(value, key, command, seen);
	}
}

member_types members_of_every_command()
{
	sim_process sim;
	member_types seen;
	for (const auto &args : documented_commands) {
		const finished f = vornctl(sim.path(), with({"--json"}, args));
		const json doc = parse_json(f);
		walk(doc, "", args[0], seen);
	}
	return seen;
}

TEST(JsonFields, EachMemberHasOneTypeAcrossCommands)
{
	const member_types seen = members_of_every_command();
	ASSERT_GT(seen.size(), 60u);
	for (const auto &[member, types] : seen) {
		std::string found;
		for (const auto &[type, command] : types)
			found += " " + type + " (" + command + ")";
		EXPECT_EQ(types.size(), 1u) << (member.first.empty() ? "" : member.first + ".") << member.second << ":"
					    << found;
	}
	// The values a program compares: the BSS role bits and the status codes.
	sim_process sim;
	const json topology = parse_json(vornctl(sim.path(), {"--json", "topology"}));
	const json fh = parse_json(vornctl(sim.path(), {"--json", "fh-ap"}));
	EXPECT_EQ(topology["devices"][0]["bsses"][0]["role"], 1) << topology.dump();
	EXPECT_EQ(fh["interfaces"][0]["role"], 1) << fh.dump();
	const json status = parse_json(vornctl(sim.path(), {"--json", "status"}));
	for (const char *query : {"role", "conn-status", "bh-status", "bh-type"}) {
		const json one = parse_json(vornctl(sim.path(), {"--json", query}));
		for (const auto &[key, value] : one.items()) {
			if (key != "command") {
				EXPECT_EQ(status[key], value) << query << ": " << key;
			}
		}
	}
}

std::string rendered_man_page()
{
	const finished man = run({"/bin/sh", "-c", "MANWIDTH=200 man -l \"$0\" | col -bx",
				  std::string(VORN_SOURCE_DIR) + "/docs/vornctl.1"});
	EXPECT_EQ(man.exit_code, 0) << man.err;
	return man.out;
}

// The rendered JSON OUTPUT section names every member.
TEST(JsonFields, TheManPageNamesEveryMember)
{
	const std::string man = rendered_man_page();
	const size_t from = man.find("\nJSON OUTPUT\n");
	ASSERT_NE(from, std::string::npos);
	const std::string section = man.substr(from, man.find("\nSTATUS VALUES\n") - from);
	std::set<std::string> missing;
	for (const auto &[member, types] : members_of_every_command())
		if (!std::regex_search(section, std::regex("(^|[^a-z_])" + member.second + "($|[^a-z_])")))
			missing.insert(member.second);
	EXPECT_EQ(missing, std::set<std::string>{});
}

// The status codes are named in one table: help values prints it, the man
// page lists it row for row, and the simulator's answers, as controller
// and as agent, get its names.
TEST(StatusValues, OneTableNamesTheCodesForHelpTheManPageAndTheSimulator)
{
	const json values = parse_json(run({vornctl_path(), "--json", "help", "values"}))["values"];
	ASSERT_EQ(values.size(), 11u) << values.dump();
	std::set<std::vector<std::string>> table, listed;
	for (const json &v : values)
		table.insert({v["member"], std::to_string(v["code"].get<int>()), v["name"], v["meaning"]});
	const std::string man = rendered_man_page();
	const std::string section = man.substr(man.find("\nSTATUS VALUES\n"));
	const std::regex row(R"(\n +(role|connection|bh_status|bh_type) +(\d+) +(\S+) +([^\n]*[^ \n]))");
	for (auto it = std::sregex_iterator(section.begin(), section.end(), row); it != std::sregex_iterator(); ++it)
		listed.insert({(*it)[1], (*it)[2], (*it)[3], (*it)[4]});
	EXPECT_EQ(listed, table);

	const struct {
		std::vector<std::string> flags;
		std::map<std::string, std::string> names;
	} meshes[] = {
		{{}, {{"role", "controller"}, {"connection", "connected"}, {"bh_status", "none"}, {"bh_type", "none"}}},
		{{"--role", "agent"}, {{"role", "agent"}, {"connection", "connected"}, {"bh_status", "up"}, {"bh_type", "ethernet"}}},
	};
	for (const auto &mesh : meshes) {
		sim_process sim(mesh.flags);
		const json status = parse_json(vornctl(sim.path(), {"--json", "status"}));
		for (const auto &[member, name] : mesh.names) {
			EXPECT_EQ(status[member + "_name"], name) << member;
			const std::string code = std::to_string(status[member].get<int>());
			EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const std::vector<std::string> &r) {
				return r[0] == member && r[1] == code && r[2] == name;
			})) << member << " " << code;
		}
	}
}

} // namespace
} // namespace vorn_test
