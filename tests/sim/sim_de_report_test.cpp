// SPDX-License-Identifier: MIT
// The DE report's members and the clients' events: the large mesh written
// whole, the report's values consistent with each other and with the other
// reports, and the events of clients joining, leaving and failing.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "files.h"
#include "mesh.h"
#include "reports.h"
#include "settings.h"
#include "sim_client.h"
#include "simulator.h"
#include "vorn_interface.h"

namespace {

using namespace vorn_test;
using fields = std::map<std::string, std::string>;

// One report line: its kind (first word), its name (second word, when it
// has no '='), its key=value fields; a value of "medium" runs to the line end.
struct line {
	std::string kind, name;
	fields f;
	// Leading spaces of the line; parse_de places a line in the tree by this number as well as by
	// its kind.
	int indent = 0;
};

// Cuts the line at spaces. "    bss wl1.1 role=02" gives indent 4, kind "bss", name "wl1.1" and
// f["role"] = "02". If several later words have no '=', the last one becomes the name.
line parse_line(const std::string &text)
{
	line l;
	// A blank line has no such position: indent becomes -1, pos lands past the end, the loop does
	// not run and the kind stays empty.
	l.indent = static_cast<int>(text.find_first_not_of(' '));
	std::size_t pos = l.indent;
	for (int word = 0; pos < text.size(); ++word) {
		std::size_t end = std::min(text.find(' ', pos), text.size());
		std::string w = text.substr(pos, end - pos);
		const std::size_t eq = w.find('=');
		// The value holds spaces itself, as in "IEEE 802.3ab", so the split has to stop here and
		// no field after it on the line would be seen.
		if (eq != std::string::npos && w.substr(0, eq) == "medium") {
			l.f["medium"] = text.substr(pos + eq + 1);
			break;
		}
		if (eq != std::string::npos)
			l.f[w.substr(0, eq)] = w.substr(eq + 1);
		else if (word == 0)
			l.kind = w;
		else
			l.name = w;
		pos = end + 1;
	}
	return l;
}

// A newline at the very end adds no empty line, so back() of the result is the last line written.
std::vector<line> parse_report(const std::string &text)
{
	std::vector<line> out;
	for (std::size_t pos = 0; pos < text.size();) {
		// For a last line without a newline, end is npos; substr then cuts the count down to what
		// is left of the text.
		const std::size_t end = text.find('\n', pos);
		out.push_back(parse_line(text.substr(pos, end - pos)));
		pos = end == std::string::npos ? text.size() : end + 1;
	}
	return out;
}

std::vector<line> of_kind(const std::vector<line> &lines, const std::string &kind)
{
	std::vector<line> out;
	for (const line &l : lines)
		if (l.kind == kind)
			out.push_back(l);
	return out;
}

// A missing key or a value that does not start with a number throws, which fails the test that
// asked.
std::uint64_t number(const line &l, const std::string &key)
{
	return std::stoull(l.f.at(key));
}

// The DE report's tree: for each device, its radios with their BSSs.
struct de_tree {
	struct radio {
		line self;
		std::vector<line> opclasses, bsses;
	};
	struct device {
		line self;
		// A list although at most one is expected, so that expect_consistent can count the lines
		// it finds.
		std::vector<line> backhaul;
		std::vector<radio> radios;
		std::vector<line> stas;
	};
	std::vector<device> devices;
	std::vector<line> top; // lines outside any device
};

// Builds the tree from the order of the lines: each one belongs to the latest device, and opclass
// and bss lines to that device's latest radio. A radio line therefore has to come before its
// opclass and bss lines, because back() on an empty list is undefined.
de_tree parse_de(const std::string &text)
{
	de_tree t;
	for (const line &l : parse_report(text)) {
		// Tested before the indent, so that a device line always opens an entry. Other lines at
		// indent 0 go to top even after the last device, which is how the report's closing line
		// gets there.
		if (l.kind == "device")
			t.devices.push_back({l, {}, {}, {}});
		else if (t.devices.empty() || l.indent == 0)
			t.top.push_back(l);
		else if (l.kind == "backhaul")
			t.devices.back().backhaul.push_back(l);
		else if (l.kind == "radio")
			t.devices.back().radios.push_back({l, {}, {}});
		else if (l.kind == "sta")
			t.devices.back().stas.push_back(l);
		else if (l.kind == "opclass" && l.indent == 4)
			t.devices.back().radios.back().opclasses.push_back(l);
		else if (l.kind == "bss" && l.indent == 4)
			t.devices.back().radios.back().bsses.push_back(l);
		else
			ADD_FAILURE() << "a line out of place: " << l.kind;
	}
	return t;
}

// A simulator with one client connected to it and one path for its report files. Tests send
// commands through client and compare the answers, or read the reports back from the file as text.
class SimReports : public testing::Test {
protected:
	// The members are ready before this body runs, so client has already connected when start() is
	// called: the simulator's address has to exist from its construction on.
	explicit SimReports(vorn_sim::options o = {}) : sim(o) { sim.start(); }
	~SimReports() override { unlink(path.c_str()); }

	// Every report goes to the same path, so the file holds the one asked for last. The "OK"
	// answer is awaited before the file is read.
	std::string dump(const std::string &command)
	{
		// The largest mesh's reports take their time under valgrind: the
		// wait is for the answer, as long as that takes.
		EXPECT_EQ(client.ask(command + " " + path, std::chrono::seconds(60)), "OK\n") << command;
		return vorn_test::read_file(path);
	}
	std::string de() { return dump("get_de_dump"); }
	std::string topology() { return dump("dump_topology_v1 1"); }

	// Declared before client, which needs its address to connect; destruction runs the other way,
	// so the client closes first.
	vorn_sim::simulator sim;
	raw_client client{sim.address()};
	const std::string path = vorn_test::unique_tmp_path("vsd");
};

vorn_sim::options largest()
{
	vorn_sim::options o;
	o.agents = vorn_sim::max_agents;
	o.clients = vorn_sim::max_clients;
	return o;
}

class SimLargestMesh : public SimReports {
protected:
	SimLargestMesh() : SimReports(largest()) {}
};

TEST(SimMeshBounds, AgentsAndClientsReachTheirLargestAndNoFurther)
{
	const struct {
		const char *key, *value;
		bool taken;
	} cases[] = {
		{"agents", "63", true},
		{"agents", "64", false},
		{"clients", "1024", true},
		{"clients", "1025", false},
	};
	for (const auto &c : cases) {
		vorn_sim::options o;
		// apply_setting returns an empty text when it took the value and a non-empty one when it
		// refused.
		EXPECT_EQ(vorn_sim::apply_setting(o, c.key, c.value).empty(), c.taken) << c.key << " " << c.value;
	}
}

// Every client in the topology report, every client and device in the DE
// report, the files whole and far past what the library's dump calls read.
TEST_F(SimLargestMesh, ReportsAreWrittenWholeWithEveryClient)
{
	const std::vector<line> topo = parse_report(topology());
	ASSERT_FALSE(topo.empty());
	EXPECT_EQ(topo.back().kind, "settings") << "the report's last line";
	// The controller and its 63 agents.
	EXPECT_EQ(of_kind(topo, "device").size(), 64u);
	std::set<std::string> macs;
	for (const line &c : of_kind(topo, "client"))
		macs.insert(c.name);
	EXPECT_EQ(macs.size(), 1024u) << "every client, each MAC once";
	// 1024 is 0x400, hence the last two bytes 04:00.
	EXPECT_TRUE(macs.count("02:c1:1e:00:04:00")) << "the 1024th client";
	for (const line &b : of_kind(topo, "bss")) {
		if (b.f.at("role") == "01") {
			EXPECT_GT(number(b, "clients"), 0u) << b.f.at("bssid") << ": clients spread over every fronthaul BSS";
		}
	}
	// Has to stay ahead of de(), which writes its report to the same path.
	EXPECT_GT(vorn_test::read_file(path).size(), std::size_t{VORN_DUMP_BUF_SIZE});

	const de_tree t = parse_de(de());
	ASSERT_EQ(t.devices.size(), 64u);
	std::size_t stas = 0;
	for (const auto &d : t.devices)
		stas += d.stas.size();
	EXPECT_EQ(stas, 1024u);
	EXPECT_EQ(t.top.back().f.count("higher_layer_bytes"), 1u) << "the report's last line";
}

TEST_F(SimLargestMesh, ClientDatabaseAnswersTwoHundredRecords)
{
	EXPECT_EQ(client.ask("get_client_DB 1 200")->size(), 200u * VORN_CLIENT_RECORD_SIZE);
	// Records are numbered from 1, so those from 1001 to 1024 are 24, although 200 were asked for.
	EXPECT_EQ(client.ask("get_client_DB 1001 200")->size(), 24u * VORN_CLIENT_RECORD_SIZE) << "the last records";
}

// --- the DE report's members ---

class SimDeReport : public SimReports {};

const std::set<std::string> media = {"IEEE 802.3ab", "IEEE 802.11ax"};

// Each client's BSS is under a radio of its device, each BSS's unicast
// bytes and clients add up over its clients, radio identifiers are unique
// and each agent names the device it hangs from.
void expect_consistent(const de_tree &t, const std::vector<line> &topo)
{
	// The al_mac values are gathered in a pass of their own, so that an agent may name a parent
	// that appears later in the report. ids is shared by all devices: an identifier must not
	// repeat anywhere in the mesh.
	std::set<std::string> ids, al_macs;
	for (const auto &d : t.devices)
		al_macs.insert(d.self.f.at("al_mac"));
	for (const auto &d : t.devices) {
		SCOPED_TRACE(d.self.name);
		std::map<std::string, const line *> bsses;
		for (const auto &r : d.radios) {
			EXPECT_TRUE(ids.insert(r.self.f.at("id")).second) << "radio identifiers are unique";
			EXPECT_FALSE(r.opclasses.empty());
			for (const line &o : r.opclasses)
				EXPECT_TRUE(o.f.count("max_txpower_dbm") && o.f.count("non_operable")) << o.name;
			// Points into t, which outlives the map.
			for (const line &b : r.bsses)
				bsses[b.f.at("bssid")] = &b;
		}
		// Totals by BSSID, summed from the sta lines, to hold against what each bss line claims.
		std::map<std::string, std::uint64_t> sent, received, clients;
		for (const line &s : d.stas) {
			// ASSERT leaves only this function, not the test that called it, and needs the
			// function to return void.
			ASSERT_TRUE(bsses.count(s.f.at("bssid"))) << s.name << ": its BSS is under a radio of its device";
			sent[s.f.at("bssid")] += number(s, "bytes_sent");
			received[s.f.at("bssid")] += number(s, "bytes_received");
			++clients[s.f.at("bssid")];
			EXPECT_LE(number(s, "errors_sent"), number(s, "packets_sent"));
		}
		// Goes over the BSSs rather than the totals, so that a BSS without clients is checked too:
		// the lookup creates its missing total as 0.
		for (const auto &[bssid, b] : bsses) {
			EXPECT_EQ(number(*b, "unicast_bytes_sent"), sent[bssid]) << bssid;
			EXPECT_EQ(number(*b, "unicast_bytes_received"), received[bssid]) << bssid;
			EXPECT_EQ(number(*b, "clients"), clients[bssid]) << bssid;
		}
		const bool controller = d.self.name == "controller";
		ASSERT_EQ(d.backhaul.size(), controller ? 0u : 1u) << "a backhaul line for each agent";
		if (!controller) {
			EXPECT_TRUE(al_macs.count(d.backhaul[0].f.at("parent_al_mac")));
			EXPECT_TRUE(media.count(d.backhaul[0].f.at("medium"))) << d.backhaul[0].f.at("medium");
		}
	}
	// The same clients as the topology report, on the same BSSs.
	std::map<std::string, std::string> topo_bss, de_bss;
	for (const line &c : of_kind(topo, "client"))
		topo_bss[c.name] = c.f.at("bssid");
	for (const auto &d : t.devices)
		for (const line &s : d.stas)
			de_bss[s.name] = s.f.at("bssid");
	// Comparing whole maps catches a client that only one report has as well as one listed on
	// different BSSs.
	EXPECT_EQ(de_bss, topo_bss);
}

TEST_F(SimDeReport, MembersAreConsistentWithEachOtherAndTheTopology)
{
	expect_consistent(parse_de(de()), parse_report(topology()));
	// After the mesh changes: a steer, a client leaving, one joining.
	ASSERT_EQ(client.ask("MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:11:01:01"), "OK\n");
	ASSERT_EQ(client.ask("SIM disassociate 02:c1:1e:00:00:02"), "OK\n");
	ASSERT_EQ(client.ask("SIM associate 02:c1:1e:00:09:99 02:76:6e:12:02:01"), "OK\n");
	// The totals have to follow the clients: the BSS left behind counts one fewer, and the new
	// client is in both reports.
	expect_consistent(parse_de(de()), parse_report(topology()));
}

TEST_F(SimLargestMesh, MembersAreConsistentToo)
{
	expect_consistent(parse_de(de()), parse_report(topology()));
}

// In the report, "self" is devices[0], the 2.4 GHz radio is radios[0] and the 5 GHz radio is
// radios[1].
TEST_F(SimDeReport, RadioCarriesItsOperatingClassAndPowerInDbm)
{
	ASSERT_EQ(client.ask("set_txpower_percentage self 5g 50"), "OK\n");
	ASSERT_EQ(client.ask("force_ch_switch self 2g 11 81"), "OK\n");
	const de_tree t = parse_de(de());
	const auto &radios = t.devices[0].radios;
	ASSERT_EQ(radios.size(), 3u);
	// The whole map is compared, so a field added to the radio line fails here until it is listed.
	EXPECT_EQ(radios[0].self.f, (fields{{"channel", "11"}, {"utilisation", "23"}, {"noise", "-91"},
					   {"txpower", "100"}, {"id", "02:76:6e:10:00:00"}, {"enabled", "1"},
					   {"opclass", "81"}, {"txpower_dbm", "20"}}));
	EXPECT_EQ(radios[1].self.f.at("txpower"), "50");
	// Half the power is 10*log10(0.5), about 3 dB less: 23 - 3 = 20. The percentage acts on
	// milliwatts, not on the dBm figure.
	EXPECT_EQ(radios[1].self.f.at("txpower_dbm"), "20") << "half the power of 23 dBm";
	EXPECT_EQ(radios[0].opclasses[0].name, "81");
	EXPECT_EQ(radios[0].opclasses[0].f.at("non_operable"), "12,13");
	EXPECT_EQ(radios[1].opclasses[0].f.at("non_operable"), "-") << "none";
	ASSERT_EQ(radios[1].bsses.size(), 2u) << "wl1 and wl1.1 share the 5 GHz radio";
	EXPECT_EQ(radios[1].bsses[1].name, "wl1.1");
	EXPECT_EQ(radios[1].bsses[1].f.at("role"), "02");
	// As the whole map is compared, this also shows that a wired backhaul has no parent_bssid; the
	// wireless one below does.
	EXPECT_EQ(t.devices[1].backhaul[0].f, (fields{{"parent_al_mac", "02:76:6e:00:00:00"},
						      {"phy_rate_mbps", "1000"}, {"medium", "IEEE 802.3ab"}}));
	EXPECT_EQ(t.devices[2].backhaul[0].f.at("parent_bssid"), "02:76:6e:10:03:01");
	EXPECT_EQ(t.devices[2].backhaul[0].f.at("medium"), "IEEE 802.11ax");
}

TEST(SimDeReportTime, LastChangeStartsADayBackAndRestartsOnAChange)
{
	// Works on the mesh state directly, with no simulator or socket between the changes and the
	// report.
	vorn_sim::mesh_state m = vorn_sim::make_mesh(1, 0, false);
	// Writes the report anew on each call, so it sees the latest change. Slots 0 to 2 are the
	// radio of the same index; slot 3 is wl1.1, which is the last BSS of radio 1.
	auto last_change = [&](int slot) {
		return number(parse_de(vorn_sim::de_report(m)).devices[0].radios[slot == 3 ? 1 : slot].bsses.back(),
			      "last_change_s");
	};
	// A day in seconds: 24 * 60 * 60 = 86400.
	EXPECT_EQ(last_change(0), 86400u);
	ASSERT_EQ(vorn_sim::set_bss_role(m, "02:76:6e:10:00:01", "01"), "") << "no change of role";
	// Setting the role that the BSS already has is accepted but does not restart the time.
	EXPECT_EQ(last_change(0), 86400u);
	ASSERT_EQ(vorn_sim::set_bss_role(m, "02:76:6e:10:00:01", "00"), "");
	EXPECT_EQ(last_change(0), 0u);
	std::string note;
	ASSERT_EQ(vorn_sim::switch_channel(m, "self", "5g", "40", "128", note), "");
	EXPECT_EQ(last_change(3), 0u) << "wl1.1 is on the radio that switched";
	// Radio 2 was not switched, so the restart stays with the BSSs of the radio that was.
	EXPECT_EQ(last_change(2), 86400u);
	EXPECT_EQ(parse_de(vorn_sim::de_report(m)).devices[0].radios[0].bsses[0].f.at("enabled"), "0")
		<< "a BSS without a role is disabled";
}

// --- the clients' events ---

class SimClientEvents : public SimReports {
protected:
	// Only mon attaches. Commands go out through client, so mon's queue holds nothing but events
	// after this answer, as next_event demands.
	SimClientEvents() { EXPECT_EQ(mon.ask("ATTACH"), "OK\n"); }

	// The sta line of mac in the DE report, as fields.
	fields sta(const std::string &mac)
	{
		for (const auto &d : parse_de(de()).devices)
			for (const line &s : d.stas)
				if (s.name == mac)
					return s.f;
		// An empty map stands for a client that is not in the report; at() on it throws.
		return {};
	}

	// Built after the base class, whose constructor has started sim by then, so ATTACH gets its
	// answer.
	raw_client mon{sim.address()};
};

// The counters of a leave event, from the client's sta line.
std::string counters(const fields &s)
{
	// The order of the keys matters, because the event is compared as one text.
	std::string out;
	for (const char *k : {"bytes_sent", "bytes_received", "packets_sent", "packets_received", "errors_sent",
		     "errors_received", "retransmissions"})
		out += std::string(" ") + k + "=" + s.at(k);
	return out;
}

TEST_F(SimClientEvents, SteerIsALeaveAndAJoinAfterItsSummaryWithSteerEvents)
{
	// Taken before the steer, because the leave event has to carry the counters that the client
	// had on its old BSS.
	const fields before = sta("02:c1:1e:00:00:01");
	ASSERT_EQ(client.ask("SIM steer_events on"), "OK\n");
	ASSERT_EQ(client.ask("MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:11:01:01"), "OK\n");
	EXPECT_EQ(mon.next_event(), "<3>CLIENT-STEERED 02:c1:1e:00:00:01 02:76:6e:10:00:01 02:76:6e:11:01:01");
	EXPECT_EQ(mon.next_event(),
		"<3>STA-DISASSOCIATED 02:c1:1e:00:00:01 02:76:6e:10:00:01 reason=12" + counters(before));
	EXPECT_EQ(mon.next_event(), "<3>STA-ASSOCIATED 02:c1:1e:00:00:01 02:76:6e:11:01:01 status=0");
	EXPECT_EQ(sta("02:c1:1e:00:00:01").at("bssid"), "02:76:6e:11:01:01");

	ASSERT_EQ(client.ask("SIM steer_events off"), "OK\n");
	// Steers the client back to the BSS it came from, this time without the leave and join events.
	ASSERT_EQ(client.ask("MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:10:00:01"), "OK\n");
	EXPECT_EQ(mon.next_event(), "<3>CLIENT-STEERED 02:c1:1e:00:00:01 02:76:6e:11:01:01 02:76:6e:10:00:01");
	// Silence can only be shown by waiting out the timeout, hence the short one.
	EXPECT_EQ(mon.next_event(100ms), std::nullopt) << "the summary alone, as by default";
}

TEST_F(SimClientEvents, KnobsMakeClientsJoinLeaveAndFail)
{
	// Read first, because both clients leave in the cases below and then have no sta line.
	const fields second = sta("02:c1:1e:00:00:02"), fourth = sta("02:c1:1e:00:00:04");
	// A client that joined by the knob has moved no data, so each of its leave events shows zeros.
	const std::string no_traffic = counters(fields{{"bytes_sent", "0"}, {"bytes_received", "0"},
		{"packets_sent", "0"}, {"packets_received", "0"}, {"errors_sent", "0"}, {"errors_received", "0"},
		{"retransmissions", "0"}});
	// The cases share one mesh and depend on their order: client 09:99 joins, moves, which is a
	// leave followed by a join, and then leaves. Without a reason code the event says 8; 1 and
	// 65535 are the ends of the accepted range.
	const struct {
		const char *cmd;
		std::vector<std::string> events;
	} cases[] = {
		{"SIM associate 02:c1:1e:00:09:99 02:76:6e:12:02:01",
			{"<3>STA-ASSOCIATED 02:c1:1e:00:09:99 02:76:6e:12:02:01 status=0"}},
		{"SIM associate 02:c1:1e:00:09:99 02:76:6e:10:00:01",
			{"<3>STA-DISASSOCIATED 02:c1:1e:00:09:99 02:76:6e:12:02:01 reason=8" + no_traffic,
				"<3>STA-ASSOCIATED 02:c1:1e:00:09:99 02:76:6e:10:00:01 status=0"}},
		{"SIM disassociate 02:c1:1e:00:09:99",
			{"<3>STA-DISASSOCIATED 02:c1:1e:00:09:99 02:76:6e:10:00:01 reason=8" + no_traffic}},
		{"SIM disassociate 02:c1:1e:00:00:02 1",
			{"<3>STA-DISASSOCIATED 02:c1:1e:00:00:02 " + second.at("bssid") + " reason=1" + counters(second)}},
		{"SIM disassociate 02:c1:1e:00:00:04 65535",
			{"<3>STA-DISASSOCIATED 02:c1:1e:00:00:04 " + fourth.at("bssid") + " reason=65535" + counters(fourth)}},
		{"SIM connect_fail 02:c1:1e:00:00:03 02:76:6e:10:01:01 1",
			{"<3>STA-CONNECT-FAILED 02:c1:1e:00:00:03 02:76:6e:10:01:01 status=1"}},
		{"SIM connect_fail 02:c1:1e:00:00:03 02:76:6e:10:01:01 65535",
			{"<3>STA-CONNECT-FAILED 02:c1:1e:00:00:03 02:76:6e:10:01:01 status=65535"}},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(client.ask(c.cmd), "OK\n") << c.cmd;
		// An event too many is not noticed within its own case, but it would be read in place of
		// the next one expected.
		for (const std::string &e : c.events)
			EXPECT_EQ(mon.next_event(), e) << c.cmd;
	}
	EXPECT_TRUE(sta("02:c1:1e:00:00:02").empty()) << "gone from the reports";
	EXPECT_EQ(sta("02:c1:1e:00:00:03").at("bssid"), "02:76:6e:12:02:01") << "a failed connection moves nothing";
	// The mesh starts with 6 clients; 00:02 and 00:04 left and 09:99 came and went, so 4 remain.
	EXPECT_EQ(client.ask("get_client_DB 1 200")->size(), 4u * VORN_CLIENT_RECORD_SIZE);
}

TEST_F(SimClientEvents, KnobsRefuseWhatTheyCannotDoAndSendNothing)
{
	// The codes 0 and 65536 lie just outside the range, and one MAC is a byte short.
	// 02:76:6e:10:03:01 does exist, as the parent of a wireless backhaul, but it is not a
	// fronthaul BSS and takes no clients.
	const struct {
		const char *cmd;
		const char *answer;
	} cases[] = {
		{"SIM associate 02:c1:1e:00:09:99", "FAIL associate expects a client and a BSSID\n"},
		{"SIM associate 02:c1:1e:00:09:99 02:76:6e:10:00:01 x", "FAIL associate expects a client and a BSSID\n"},
		{"SIM associate 02:c1:1e:00:09 02:76:6e:10:00:01", "FAIL bad MAC address\n"},
		{"SIM associate 02:c1:1e:00:09:99 02:76:6e:10:03:01", "FAIL unknown fronthaul BSS\n"},
		{"SIM associate 02:c1:1e:00:00:01 02:76:6e:10:00:01", "FAIL already associated with that BSS\n"},
		{"SIM disassociate 02:c1:1e:00:09:99", "FAIL unknown client\n"},
		{"SIM disassociate", "FAIL disassociate expects a client and optionally a reason code (1..65535)\n"},
		{"SIM disassociate 02:c1:1e:00:00:01 0",
			"FAIL disassociate expects a client and optionally a reason code (1..65535)\n"},
		{"SIM disassociate 02:c1:1e:00:00:01 65536",
			"FAIL disassociate expects a client and optionally a reason code (1..65535)\n"},
		{"SIM connect_fail 02:c1:1e:00:00:01 02:76:6e:10:00:01 0",
			"FAIL connect_fail expects a client, a BSSID and a status code (1..65535)\n"},
		{"SIM connect_fail 02:c1:1e:00:00:01 02:76:6e:10:00:01 65536",
			"FAIL connect_fail expects a client, a BSSID and a status code (1..65535)\n"},
		{"SIM connect_fail 02:c1:1e:00:00:01 02:76:6e:10:00:01",
			"FAIL connect_fail expects a client, a BSSID and a status code (1..65535)\n"},
		{"SIM connect_fail 02:c1:1e:00:00:01 bssid 1", "FAIL bad MAC address\n"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(client.ask(c.cmd), c.answer) << c.cmd;
	// One check after all the cases is enough, since an event from any of them would still be
	// queued at mon.
	EXPECT_EQ(mon.next_event(100ms), std::nullopt) << "a refused knob sends no event";
	// Still the 6 clients of the start: no refused command added or removed one.
	EXPECT_EQ(client.ask("get_client_DB 1 200")->size(), 6u * VORN_CLIENT_RECORD_SIZE);
}

// The interface answer's client count is one byte: it stops at 255.
TEST_F(SimClientEvents, InterfaceAnswerCountsAtMost255ClientsOfABss)
{
	// Read as unsigned char, since 255 in a signed char would come out as -1. at() throws if the
	// answer is too short to hold the byte.
	auto associated = [&] { return static_cast<unsigned char>(client.ask("GET_FH_if_AP")->at(1 + 27)); };
	EXPECT_EQ(associated(), 1u) << "wl0 of the controller";
	// One client is there already, so after join i the BSS has i + 1: 255 clients at i = 254 and
	// 256 at i = 255.
	for (int i = 1; i <= 255; ++i) {
		char cmd[64];
		// i fills the last two bytes of the MAC, so every join is a new client and not a move of
		// an earlier one.
		std::snprintf(cmd, sizeof cmd, "SIM associate 02:aa:00:00:%02x:%02x 02:76:6e:10:00:01", i >> 8, i & 0xff);
		ASSERT_EQ(client.ask(cmd), "OK\n") << cmd;
		// 255 is the last count that the byte can show exactly; one client more would read as 0 if
		// the count were simply cut to a byte.
		if (i == 254) {
			EXPECT_EQ(associated(), 255u);
		}
	}
	EXPECT_EQ(associated(), 255u) << "256 clients";
}

TEST_F(SimLargestMesh, FullMeshTakesANewClientOnlyAfterOneLeft)
{
	EXPECT_EQ(client.ask("SIM associate 02:c1:1e:00:09:99 02:76:6e:10:00:01"), "FAIL the mesh holds 1024 clients\n");
	ASSERT_EQ(client.ask("SIM disassociate 02:c1:1e:00:00:01"), "OK\n");
	EXPECT_EQ(client.ask("SIM associate 02:c1:1e:00:09:99 02:76:6e:10:00:01"), "OK\n");
	// One left and one joined, so the mesh is at its limit again.
	EXPECT_EQ(sim.mesh().clients.size(), 1024u);
}

} // namespace
