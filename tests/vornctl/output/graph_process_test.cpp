// SPDX-License-Identifier: MIT
// The mesh as graphs: vornctl topology --format dot, netjson and svg,
// parsed back (DOT through Graphviz) rather than compared as text.
#include "vornctl_support.h"

#include "fake_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

namespace vorn_test {
namespace {

using nlohmann::json;

// A DOT graph as Graphviz reads it: node names with their labels, and
// edges by their ends with their labels.
struct dot_graph {
	std::set<std::string> nodes;
	std::map<std::string, std::string> labels; // as written, escapes included
	// Style and fill colour joined by one space, so a node that sets neither holds " ", not an
	// empty string.
	std::map<std::string, std::string> styles;
	// Keyed by tail and head in that order, so direction counts. Two edges between the same ends
	// would fall into one entry, and size() counts distinct pairs.
	std::map<std::pair<std::string, std::string>, std::string> edges;
};

// Writes the text to a temporary file, has Graphviz turn it into JSON, and builds the maps from
// that, so the tests depend on what the graph means and not on how it is laid out as text.
dot_graph parse_dot(const std::string &dot)
{
	const std::string file = unique_tmp_path("mesh-dot");
	// The unnamed stream is destroyed at the end of this statement, which flushes and closes the
	// file before dot reads it.
	std::ofstream(file) << dot;
	// sh takes the argument after the script as $0, so the path reaches dot without being pasted
	// into the command.
	const finished f = run({"/bin/sh", "-c", "exec dot -Tjson \"$0\"", file});
	// Removed before the output is parsed, because json::parse throws on bad output and would
	// leave the file behind.
	unlink(file.c_str());
	// EXPECT, since gtest's ASSERT macros need a function that returns void.
	EXPECT_EQ(f.exit_code, 0) << f.err << dot;
	const json g = json::parse(f.out);
	dot_graph out;
	// Graphviz's JSON gives an edge's ends as object numbers, not names. The names are kept in
	// array order so that number 2, say, finds the third object.
	std::vector<std::string> by_id;
	// The default empty array covers a graph without nodes, where the key may be absent; edges
	// below do the same.
	for (const json &o : g.value("objects", json::array())) {
		by_id.push_back(o["name"]);
		out.nodes.insert(o["name"]);
		out.labels[o["name"]] = o.value("label", "");
		out.styles[o["name"]] = o.value("style", "") + " " + o.value("fillcolor", "");
	}
	for (const json &e : g.value("edges", json::array()))
		out.edges[{by_id.at(e["tail"]), by_id.at(e["head"])}] = e.value("label", "");
	return out;
}

// gtest builds a new fixture for each test, so every test has its own simulator and a steer in one
// can't change the graph another sees.
class Graph : public ::testing::Test {
protected:
	std::string topology(const std::vector<std::string> &args)
	{
		std::vector<std::string> all = {"topology"};
		all.insert(all.end(), args.begin(), args.end());
		const finished f = vornctl(sim_.path(), all);
		EXPECT_EQ(f.exit_code, 0) << f.err;
		return f.out;
	}
	json netjson(bool clients)
	{
		return json::parse(topology(clients ? std::vector<std::string>{"--format", "netjson", "--clients"}
						    : std::vector<std::string>{"--format", "netjson"}));
	}
	sim_process sim_;
};

TEST_F(Graph, DotHoldsOneNodePerDeviceAndOneEdgePerBackhaul)
{
	const dot_graph g = parse_dot(topology({"--format", "dot"}));
	EXPECT_EQ(g.nodes, (std::set<std::string>{"controller", "agent1", "agent2", "agent3"}));
	// Fatal on a mismatch, so the at() calls below don't run on a map of the wrong size.
	ASSERT_EQ(g.edges.size(), 3u);
	EXPECT_EQ(g.edges.at({"controller", "agent1"}), "ethernet");
	EXPECT_EQ(g.edges.at({"controller", "agent2"}), "wifi -58 dBm");
	EXPECT_EQ(g.edges.at({"agent1", "agent3"}), "wifi -62 dBm");
	// A device's label says its name once, and its AL MAC, DOT's \n between
	// them; the role is the node's look: the controller filled, an agent not.
	EXPECT_EQ(g.labels.at("agent2"), "agent2\\n02:76:6e:00:02:00");
	EXPECT_EQ(g.labels.at("controller"), "controller\\n02:76:6e:00:00:00");
	EXPECT_NE(g.styles.at("controller").find("filled"), std::string::npos) << g.styles.at("controller");
	EXPECT_EQ(g.styles.at("agent2").find("filled"), std::string::npos) << g.styles.at("agent2");

	const dot_graph with_clients = parse_dot(topology({"--format", "dot", "--clients"}));
	// Four devices plus six clients; each client adds one node and one edge.
	EXPECT_EQ(with_clients.nodes.size(), 4u + 6u);
	EXPECT_EQ(with_clients.edges.size(), 3u + 6u);
	EXPECT_EQ(with_clients.edges.count({"agent1", "02:c1:1e:00:00:02"}), 1u);
}

TEST_F(Graph, NetjsonIsANetworkGraphOfDevicesLinksAndClients)
{
	const json g = netjson(false);
	EXPECT_EQ(g["type"], "NetworkGraph");
	EXPECT_EQ(g["router_id"], "02:76:6e:00:00:00");
	ASSERT_EQ(g["nodes"].size(), 4u);
	ASSERT_EQ(g["links"].size(), 3u);
	std::set<std::string> ids;
	for (const json &n : g["nodes"]) {
		ids.insert(n["id"]);
		EXPECT_EQ(n["properties"]["kind"], "device");
		EXPECT_EQ(n["properties"]["bsses"].size(), 4u);
	}
	// With clients left out, both ends of a link must be among the device ids gathered above.
	for (const json &l : g["links"]) {
		EXPECT_EQ(ids.count(l["source"]), 1u) << l.dump();
		EXPECT_EQ(ids.count(l["target"]), 1u) << l.dump();
		EXPECT_TRUE(l["cost"].is_number());
		const std::string type = l["properties"]["type"];
		EXPECT_TRUE(type == "wifi" || type == "ethernet") << type;
		// Both sides must agree: a wifi link has a numeric rssi, an ethernet link must not have
		// one.
		EXPECT_EQ(l["properties"]["rssi"].is_number(), type == "wifi") << l.dump();
	}
	const json c = netjson(true);
	EXPECT_EQ(c["nodes"].size(), 4u + 6u);
	EXPECT_EQ(c["links"].size(), 3u + 6u);
	// A client's link starts at its device's AL MAC, the device's node id.
	std::map<std::string, std::string> source_of;
	for (const json &l : c["links"])
		source_of[l["target"]] = l["source"];
	EXPECT_EQ(source_of["02:c1:1e:00:00:02"], "02:76:6e:00:01:00");
	EXPECT_EQ(source_of["02:c1:1e:00:00:01"], "02:76:6e:00:00:00");
}

// Unchanged, the graphs come out byte for byte the same; after a steer
// and a backhaul change they show what moved.
TEST_F(Graph, ChangesShowInTheNextGraphAndNothingElseMoves)
{
	for (const char *format : {"dot", "netjson"})
		EXPECT_EQ(topology({"--format", format, "--clients"}), topology({"--format", format, "--clients"}));

	// Fatal, as the checks below mean nothing unless both moves were accepted. The client goes
	// from controller to agent1, and agent3's backhaul from agent1 to controller.
	ASSERT_EQ(vornctl(sim_.path(), {"steer", "02:c1:1e:00:00:01", "02:76:6e:11:01:01"}).exit_code, 0);
	ASSERT_EQ(vornctl(sim_.path(), {"bh-steer", "agent3", "02:76:6e:10:03:01"}).exit_code, 0);
	const dot_graph g = parse_dot(topology({"--format", "dot", "--clients"}));
	EXPECT_EQ(g.edges.count({"agent1", "agent3"}), 0u);
	EXPECT_EQ(g.edges.count({"controller", "agent3"}), 1u);
	EXPECT_EQ(g.edges.count({"agent1", "02:c1:1e:00:00:01"}), 1u);
	EXPECT_EQ(g.edges.count({"controller", "02:c1:1e:00:00:01"}), 0u);

	const json n = netjson(false);
	for (const json &l : n["links"]) {
		if (l["target"] == "02:76:6e:00:03:00") {
			EXPECT_EQ(l["source"], "02:76:6e:00:00:00");
		}
	}
}

TEST_F(Graph, SvgComesFromGraphvizOrAClearErrorNamingIt)
{
	const std::string svg = topology({"--format", "svg"});
	EXPECT_NE(svg.find("<svg"), std::string::npos) << svg.substr(0, 200);
	EXPECT_NE(svg.find("agent3"), std::string::npos);

	// With this PATH dot can't be found by name, while vornctl itself is started from the path
	// vornctl_path() returns.
	const finished missing = run({vornctl_path(), "-p", sim_.path(), "topology", "--format", "svg"},
				     {{"PATH", "/nonexistent"}});
	EXPECT_EQ(missing.exit_code, 1);
	EXPECT_NE(missing.err.find("Debian: graphviz"), std::string::npos) << missing.err;
	EXPECT_EQ(missing.out, "");
}

TEST_F(Graph, TablesShowTheParentAndBackhaulAndClientsNameTheirDevice)
{
	const std::string table = topology({});
	// The spaces are part of the match, so a change in column widths fails here too.
	EXPECT_NE(table.find("agent3      02:76:6e:00:03:00  agent       wifi      agent1      -62"), std::string::npos)
		<< table;
	const json topo = json::parse(vornctl(sim_.path(), {"--json", "topology"}).out);
	EXPECT_EQ(topo["devices"][3]["parent"], "agent1");
	EXPECT_EQ(topo["devices"][3]["parent_bssid"], "02:76:6e:11:03:01");
	// The controller is the root and has no parent; agent1 below is on ethernet, so it has no
	// rssi. Both come as null.
	EXPECT_EQ(topo["devices"][0]["parent"], nullptr);
	EXPECT_EQ(topo["devices"][1]["rssi"], nullptr);
	EXPECT_EQ(topo["devices"][0]["bsses"][1]["channel"], 36);

	const finished clients = vornctl(sim_.path(), {"clients"});
	// The line feed pins the device name to the end of the row.
	EXPECT_NE(clients.out.find("433      agent1\n"), std::string::npos) << clients.out;
	const json doc = json::parse(vornctl(sim_.path(), {"--json", "clients"}).out);
	EXPECT_EQ(doc["clients"][1]["device"], 1);
	EXPECT_EQ(doc["clients"][1]["device_name"], "agent1");
}

} // namespace
} // namespace vorn_test
