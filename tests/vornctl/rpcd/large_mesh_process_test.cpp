// SPDX-License-Identifier: MIT
// vornctl and its rpcd bridge on the largest mesh the simulator makes: 64
// devices, 1 024 clients, reports of hundreds of kilobytes. The command
// line shows all of it; no answer of the bridge is longer than 64 KiB, and
// its pages give every record once.
#include "vornctl_support.h"

#include "fake_endpoint.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

namespace vorn_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr size_t bridge_limit = 65536;
constexpr int device_count = 64;
constexpr int client_count = 1024;

class LargeMesh : public ::testing::Test {
public:
	sim_process sim{{"--agents", "63", "--clients", "1024", "--events-every-ms", "0"}};
	installed_plugin plugin;

	json cli_json(const std::vector<std::string> &args)
	{
		const finished f = vornctl(sim.path(), with({"--json"}, args), 120s);
		EXPECT_EQ(f.exit_code, 0) << f.err;
		return json::parse(f.out, nullptr, false);
	}

	call_result call(const std::string &method, const json &args)
	{
		call_result r = plugin_call(plugin, sim.path(), method, args.dump(), 120s);
		EXPECT_LE(r.out.size(), bridge_limit) << method << " " << args;
		EXPECT_TRUE(r.doc.is_object()) << r.out.substr(0, 300);
		return r;
	}
};

std::string client_mac(int j)
{
	char mac[18];
	snprintf(mac, sizeof mac, "02:c1:1e:00:%02x:%02x", j >> 8, j & 0xff);
	return mac;
}

// Each client line of the topology report: its MAC -> "BSSID device".
std::map<std::string, std::string> report_clients(const std::string &report)
{
	std::map<std::string, std::string> clients;
	std::istringstream in(report);
	std::string device;
	for (std::string line; std::getline(in, line);) {
		std::istringstream words(line);
		std::string kind, name, bssid;
		words >> kind >> name >> bssid;
		if (kind == "device")
			device = name;
		else if (kind == "client")
			clients[name] = bssid.substr(sizeof "bssid=" - 1) + " " + device;
	}
	return clients;
}

// The database answers 200 records; the 824 clients past them come from
// the topology report, which lists every one, without what it does not
// tell (the flags and rates).
TEST_F(LargeMesh, ClientsShowsEveryClientThoseBeyondTheDatabaseFromTheTopologyReport)
{
	const json doc = cli_json({"clients"});
	ASSERT_EQ(doc["count"], client_count) << doc.dump().substr(0, 300);
	EXPECT_EQ(doc["from_topology"], client_count - 200);
	const std::map<std::string, std::string> report = report_clients(vornctl(sim.path(), {"topology", "--raw"}).out);
	ASSERT_EQ(report.size(), size_t(client_count));
	std::set<std::string> macs;
	for (size_t i = 0; i < doc["clients"].size(); i++) {
		const json &c = doc["clients"][i];
		SCOPED_TRACE(c.dump());
		macs.insert(c["mac"]);
		EXPECT_EQ(report.at(c["mac"]), c["bssid"].get<std::string>() + " " + c["device_name"].get<std::string>());
		EXPECT_EQ(c["flags"].is_null(), i >= 200);
		EXPECT_EQ(c["down_mbps"].is_null(), i >= 200);
		EXPECT_TRUE(c["channel"].is_number() && c["rssi"].is_number() && c["connected_s"].is_number());
	}
	std::set<std::string> expected;
	for (int j = 1; j <= client_count; j++)
		expected.insert(client_mac(j));
	EXPECT_EQ(macs, expected) << "every client, each once";

	// For people: a row for each, and a line that says where the rest came from.
	const std::string table = vornctl(sim.path(), {"clients"}).out;
	for (int j : {1, 200, 201, client_count})
		EXPECT_NE(table.find("\n" + client_mac(j) + " "), std::string::npos) << j;
	EXPECT_NE(table.find("(824 beyond the client database's 200 from the topology report"), std::string::npos);
	EXPECT_EQ(cli_json({"status"})["clients"], doc["clients"]);
}

// A full database answer of 200 records of clients 1 to 200.
std::string full_database()
{
	std::string out;
	for (int j = 1; j <= 200; j++) {
		std::string r(26, '\0');
		const uint8_t mac[6] = {0x02, 0xc1, 0x1e, 0x00, static_cast<uint8_t>(j >> 8), static_cast<uint8_t>(j)};
		r.replace(0, 6, reinterpret_cast<const char *>(mac), 6);
		out += r;
	}
	return out;
}

// The report's clients past the database are the daemon's words too: one
// that lacks a field, or names a BSS that no line or a line without bssid=
// has, is shown with what there is, never a crash nor a value made up.
TEST(LargeMeshReport, ClientsPastTheDatabaseMayLackAnyField)
{
	const std::string report = "topology v1\n"
				   "device ctl al_mac=02:76:6e:00:00:00 role=controller connected=1\n"
				   "  bss wl0 band=2g channel=6\n"
				   "  client 02:c1:1e:00:00:01 bssid=02:76:6e:10:00:01\n"
				   "  client 02:c1:1e:00:0f:01\n"
				   "  client 02:c1:1e:00:0f:02 bssid=02:76:6e:10:00:09 rssi=-50 band=6g connected_s=7\n"
				   "device\n"
				   "  client 02:c1:1e:00:0f:03 bssid=\x1b[2J\n";
	fake_endpoint daemon;
	daemon.script(answer_with(full_database()));
	daemon.script(write_report(report));
	const finished f = vornctl(daemon.address(), {"--json", "clients"});
	ASSERT_EQ(f.exit_code, 0) << f.err;
	const json doc = json::parse(f.out);
	EXPECT_EQ(doc["count"], 203);
	EXPECT_EQ(doc["from_topology"], 3);
	const json &bare = doc["clients"][200];
	EXPECT_EQ(bare["mac"], "02:c1:1e:00:0f:01");
	for (const char *field : {"bssid", "rssi", "band", "channel", "connected_s", "flags"})
		EXPECT_TRUE(bare[field].is_null()) << field;
	EXPECT_EQ(bare["device_name"], "ctl");
	EXPECT_EQ(doc["clients"][201]["connected_s"], 7);
	EXPECT_TRUE(doc["clients"][201]["channel"].is_null()) << "no BSS of that BSSID";
	EXPECT_EQ(doc["clients"][202]["bssid"], "\x1b[2J");

	daemon.script(answer_with(full_database()));
	daemon.script(write_report(report));
	const finished table = vornctl(daemon.address(), {"clients"});
	EXPECT_EQ(table.exit_code, 0) << table.err;
	EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << "escaped for a terminal";
	EXPECT_NE(table.out.find("02:c1:1e:00:0f:01  -  "), std::string::npos) << table.out.substr(table.out.size() - 600);
}

TEST_F(LargeMesh, TopologyAndItsPicturesShowEveryDeviceAndClient)
{
	const json table = cli_json({"topology"});
	ASSERT_EQ(table["devices"].size(), size_t(device_count));
	int clients = 0;
	for (const json &d : table["devices"])
		clients += d["clients"].get<int>();
	EXPECT_EQ(clients, client_count);

	const json netjson = cli_json({"topology", "--format", "netjson", "--clients"})["netjson"];
	EXPECT_EQ(netjson["nodes"].size(), size_t(device_count + client_count));
	EXPECT_EQ(netjson["links"].size(), size_t(device_count - 1 + client_count));
	for (const char *format : {"dot", "svg"}) {
		SCOPED_TRACE(format);
		const std::string picture = cli_json({"topology", "--format", format, "--clients"}).value(format, "");
		for (int j = 1; j <= client_count; j++)
			ASSERT_NE(picture.find(client_mac(j)), std::string::npos) << client_mac(j);
		// A device's label: its name, then its AL MAC on a line of its own.
		for (int a = 1; a < device_count; a++) {
			const std::string name = "agent" + std::to_string(a);
			ASSERT_NE(picture.find(format == std::string("dot") ? name + "\\n" : ">" + name + "<"), std::string::npos)
				<< name;
		}
	}
}

// The arguments that a method of the read group needs, and the forms of
// topology, each a call of its own.
const std::vector<std::pair<std::string, json>> &read_calls()
{
	static const std::vector<std::pair<std::string, json>> calls = [] {
		std::vector<std::pair<std::string, json>> c;
		const std::map<std::string, json> args = {{"de_stats", {{"scope", "all"}}}, {"scan_result", {{"band", "5g"}}}};
		for (const std::string &m : acl_methods("vorn-read", "read"))
			c.push_back({m, args.count(m) ? args.at(m) : json::object()});
		for (const char *format : {"dot", "svg", "netjson"})
			c.push_back({"topology", {{"format", format}, {"clients", true}}});
		c.push_back({"topology", {{"raw", true}}});
		return c;
	}();
	return calls;
}

TEST_F(LargeMesh, EveryReadMethodAnswersWithinTheBridgesLimit)
{
	ASSERT_EQ(vornctl(sim.path(), {"scan", "5g", "36"}).exit_code, 0); // scan_result's results
	for (const auto &[method, args] : read_calls()) {
		SCOPED_TRACE(method + " " + args.dump());
		const call_result r = call(method, args);
		if (method == "dataelements") {
			// Too large whole: the error names the parameters and the devices.
			EXPECT_EQ(r.doc["parameters"], json({"device", "bss"})) << r.out.substr(0, 300);
			EXPECT_EQ(r.doc["devices"].size(), size_t(device_count));
			continue;
		}
		EXPECT_EQ(r.doc["ok"], true) << r.out.substr(0, 300);
	}
}

// Every page of method's member from offset 0 on, as the caller walks them:
// each next offset is the last one plus what it showed.
json pages_of(LargeMesh &t, const char *method, json args, const std::string &member)
{
	json all = json::array();
	std::string text;
	for (size_t offset = 0, total = 1; offset < total;) {
		args["offset"] = offset;
		const call_result r = t.call(method, args);
		const json at = r.doc[json::json_pointer("/" + member)];
		EXPECT_EQ(r.doc["offset"], offset);
		EXPECT_GT(r.doc.value("shown", 0), 0) << r.out.substr(0, 300);
		if (r.doc.value("shown", 0) == 0)
			break;
		if (at.is_string())
			text += at.get<std::string>();
		else
			all.insert(all.end(), at.begin(), at.end());
		offset += r.doc["shown"].get<size_t>();
		total = r.doc["total"];
	}
	return text.empty() ? all : json(text);
}

TEST_F(LargeMesh, PagesGiveEveryRecordExactlyOnce)
{
	struct paging_case {
		const char *method;
		json args;
		const char *member;       // of the bridge's answer, a JSON pointer without its '/'
		std::vector<std::string> cli; // the command line whose --json has the whole of it
	};
	const std::vector<paging_case> cases = {
		{"clients", json::object(), "clients", {"clients"}},
		{"clients", {{"limit", 100}}, "clients", {"clients"}},
		{"status", json::object(), "clients", {"status"}},
		{"de_dump", json::object(), "records", {"de-dump"}},
		{"topology", {{"format", "dot"}, {"clients", true}}, "dot", {"topology", "--format", "dot", "--clients"}},
		{"topology", {{"format", "netjson"}, {"clients", true}}, "netjson/nodes",
		 {"topology", "--format", "netjson", "--clients"}},
		{"topology", {{"format", "netjson"}, {"clients", true}}, "netjson/links",
		 {"topology", "--format", "netjson", "--clients"}},
		{"topology", {{"raw", true}}, "text", {"topology", "--raw"}},
	};
	for (const paging_case &c : cases) {
		SCOPED_TRACE(std::string(c.method) + " " + c.args.dump() + " " + c.member);
		json whole = cli_json(c.cli)[json::json_pointer(std::string("/") + c.member)];
		ASSERT_FALSE(whole.empty());
		if (whole.is_string()) // the bridge blanks the enrollee backhaul value
			whole = std::regex_replace(whole.get<std::string>(), std::regex("enrollee_bh=[^ \n]*"),
						   "enrollee_bh=[redacted]");
		EXPECT_EQ(pages_of(*this, c.method, c.args, c.member), whole);
	}
}

// The whole mesh's document does not fit; device by device it does (and a
// device's that did not would be asked for BSS by BSS), and the pages hold
// every device and every client once.
TEST_F(LargeMesh, DataelementsPagesByDevice)
{
	const call_result whole = call("dataelements", json::object());
	ASSERT_EQ(whole.doc["devices"].size(), size_t(device_count)) << whole.out.substr(0, 300);
	std::multiset<std::string> devices, stas;
	for (const json &id : whole.doc["devices"]) {
		SCOPED_TRACE(id.dump());
		const call_result page = call("dataelements", {{"device", id}});
		const json &list = page.doc["wfa-dataelements:Network"]["DeviceList"];
		ASSERT_EQ(list.size(), 1u) << page.out.substr(0, 300);
		devices.insert(list[0]["ID"]);
		for (const json &radio : list[0]["RadioList"])
			for (const json &bss : radio["BSSList"])
				for (const json &sta : bss["STAList"])
					stas.insert(sta["MACAddress"]);
	}
	EXPECT_EQ(devices.size(), size_t(device_count));
	EXPECT_EQ(std::set<std::string>(devices.begin(), devices.end()).size(), size_t(device_count));
	EXPECT_EQ(stas.size(), size_t(client_count));
	std::set<std::string> expected;
	for (int j = 1; j <= client_count; j++)
		expected.insert(client_mac(j));
	EXPECT_EQ(std::set<std::string>(stas.begin(), stas.end()), expected);
}

} // namespace
} // namespace vorn_test
