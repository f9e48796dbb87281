// SPDX-License-Identifier: MIT
// The data model's documents and notifications (tools/common/dataelements.h)
// built from the simulator's own reports and from small hand-written ones:
// the mesh's values in the model's encodings, each client under its BSS,
// the selections, the members a report lacks named, each encoding at its
// bounds, and which events stand for which notification. The documents'
// schema is checked on vornctl's output (tests/dataelements).
#include "dataelements.h"

#include "mesh.h"
#include "reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// The one time that build() and notifications_of() hand to the library. It has to come back
// unchanged as TimeStamp and eventTime, so the expected documents can be written out in full and
// do not depend on the clock.
constexpr char stamp[] = "2027-01-04T15:08:24.632Z";

// What one document call gave, copied into C++ values, so that a test can go on reading it after
// the json-c object has been released.
struct built {
	json doc;                     // null when there is none
	// In the order the library reported them. Several tests compare the whole vector, so an entry
	// too many fails them as much as one too few.
	std::vector<std::string> missing;
	bool unknown = false;
};

// The callback that build() passes along with the address of built::missing. The cast relies on
// that pairing: ctx must point to a std::vector<std::string>. The text is copied into the vector,
// so what need not outlive the call.
void note_missing(const char *what, void *ctx)
{
	static_cast<std::vector<std::string> *>(ctx)->push_back(what);
}

// Makes the document through the json-c interface and turns it into an nlohmann value by way of
// its text. The default selection has two null members and asks for the whole network.
built build(const std::string &de, const std::string &topology, vorn_de::selection sel = {})
{
	built b;
	// Starting from true makes the tests that expect false meaningful: they pass only if the call
	// itself cleared the flag.
	b.unknown = true; // the call is to set it
	// Borrows the character data of both arguments, which stay alive until build() returns. An
	// empty string stands for a report that could not be had.
	const vorn_de::sources s{de.c_str(), topology.c_str(), stamp};
	json_object *doc = vorn_de::document(s, sel, note_missing, &b.missing, &b.unknown);
	if (doc != nullptr) {
		// The text belongs to the json-c object, so it has to be parsed before json_object_put()
		// releases that object.
		b.doc = json::parse(json_object_to_json_string_ext(doc, JSON_C_TO_STRING_PLAIN));
		json_object_put(doc);
	}
	return b;
}

std::string mac_text(const vorn_sim::mac_addr &m)
{
	return vorn_sim::format_mac(m);
}

// A simulated mesh and the two reports written from it, so that a document can be held against the
// state it came from. The member order matters: members are initialised as declared, and both
// reports read mesh.
struct mesh_reports {
	vorn_sim::mesh_state mesh;
	std::string de, topology;

	// The controller comes on top of agents: 3 agents make 4 devices, 63 make 64.
	mesh_reports(int agents, int clients)
		: mesh(vorn_sim::make_mesh(agents, clients, false)), de(vorn_sim::de_report(mesh)),
		  topology(vorn_sim::topology_report(mesh))
	{
	}
};

// The reference points into b.doc, so the built must outlive it. A null document makes at() throw,
// which is why tests that may get none assert on doc first.
const json &network(const built &b)
{
	return b.doc.at("wfa-dataelements:Network");
}

// Every STA of the document by its MAC: the BSS and device whose lists hold it.
struct placed {
	std::string bssid, device;
	json sta;
};
// Flattens the device, radio, BSS and STA lists into one map. A MAC met twice keeps its later
// place, so the map's size is the number of distinct clients. A list absent at any level makes
// at() throw and fails the test.
std::map<std::string, placed> stas_of(const json &net)
{
	std::map<std::string, placed> out;
	for (const json &d : net.at("DeviceList"))
		for (const json &r : d.at("RadioList"))
			for (const json &b : r.at("BSSList"))
				for (const json &s : b.at("STAList"))
					out[s.at("MACAddress")] = {b.at("BSSID"), d.at("ID"), s};
	return out;
}

// Each NumberOf... equal to the length of its list, anywhere in v.
void expect_counts_agree(const json &v)
{
	// Pairs each count with the list beside it in the same object. A new count in the model is
	// checked only once its pair stands here.
	static const std::map<std::string, std::string> counted = {
		{"NumberOfDevices", "DeviceList"}, {"NumberOfRadios", "RadioList"},
		{"NumberOfCurrOpClass", "CurrentOperatingClasses"}, {"NumberOfBSS", "BSSList"},
		{"NumberOfSTA", "STAList"}, {"NumberOfOpClass", "OperatingClasses"},
		{"NumberOfNonOperChan", "NonOperable"}};
	if (v.is_object()) {
		for (const auto &[count, list] : counted) {
			// An object without the count is passed over, but a count without its list makes at()
			// throw, which gtest reports as a failure.
			if (v.contains(count)) {
				EXPECT_EQ(v.at(count), v.at(list).size()) << count;
			}
		}
		// Goes into every member, whether or not it was counted, so lists at any depth are
		// reached.
		for (const auto &item : v.items())
			expect_counts_agree(item.value());
	} else if (v.is_array()) {
		for (const json &item : v)
			expect_counts_agree(item);
	}
}

// Each client of the mesh under its BSS on its device, with its values in
// the model's encodings; every device, radio and BSS once.
void expect_mesh(const mesh_reports &m, const built &b)
{
	// A failed ASSERT leaves only this function, and the calling test carries on after it.
	ASSERT_FALSE(b.doc.is_null());
	EXPECT_EQ(b.missing, std::vector<std::string>{}) << "the simulator's reports carry every required member";
	const json &net = network(b);
	// Device 0 of the simulated mesh is the controller. Its AL MAC must appear both as the
	// network's ID and as ControllerID, and the i == 0 checks below rest on the same order.
	const std::string controller = mac_text(m.mesh.devices[0].al_mac);
	EXPECT_EQ(net.at("ID"), controller);
	EXPECT_EQ(net.at("ControllerID"), controller);
	EXPECT_EQ(net.at("TimeStamp"), stamp);
	// Must come before the loop, as indexing a const JSON array past its end is undefined rather
	// than an exception.
	ASSERT_EQ(net.at("DeviceList").size(), m.mesh.devices.size());
	for (size_t i = 0; i < m.mesh.devices.size(); i++) {
		const json &d = net.at("DeviceList")[i];
		EXPECT_EQ(d.at("ID"), mac_text(m.mesh.devices[i].al_mac));
		EXPECT_EQ(d.at("RadioList").size(), 3u);
		// The two members mark the controller differently: ControllerOperationMode is absent from
		// agents, while BackhaulALID is present on every device and null on the controller.
		EXPECT_EQ(d.contains("ControllerOperationMode"), i == 0);
		EXPECT_EQ(d.at("BackhaulALID").is_null(), i == 0);
		// The simulator keeps a device's BSSs in one list and the document splits them by radio,
		// so they are added up before comparing.
		size_t bsses = 0;
		for (const json &r : d.at("RadioList"))
			bsses += r.at("BSSList").size();
		EXPECT_EQ(bsses, m.mesh.devices[i].bsses.size());
	}
	const auto stas = stas_of(net);
	// Equal sizes, together with the lookup of each client below, mean that no client is lost and
	// none is made up.
	ASSERT_EQ(stas.size(), m.mesh.clients.size());
	for (const vorn_sim::client &c : m.mesh.clients) {
		const placed &p = stas.at(mac_text(c.mac));
		EXPECT_EQ(p.bssid, mac_text(c.bssid));
		// The result of owner_of() is used without a check, so each client's BSSID must belong to
		// a device of the mesh.
		EXPECT_EQ(p.device, mac_text(m.mesh.owner_of(c.bssid)->al_mac));
		// At rssi -40 this is 2 * 70 = 140.
		EXPECT_EQ(p.sta.at("SignalStrength"), 2 * (c.rssi + 110));
		// The downlink rate is in kbit/s, so 144 Mbit/s becomes 144000, while the estimated MAC
		// rate on the next line stays in Mbit/s.
		EXPECT_EQ(p.sta.at("LastDataDownlinkRate"), 1000 * c.down_mbps);
		EXPECT_EQ(p.sta.at("EstMACDataRateUplink"), c.up_mbps);
		EXPECT_EQ(p.sta.at("LastConnectTime"), c.connected_s);
		EXPECT_EQ(p.sta.at("TimeStamp"), stamp);
	}
	expect_counts_agree(b.doc);
}

TEST(DataElementsMesh, TheDefaultMeshHasEveryDeviceAndEachClientUnderItsBss)
{
	const mesh_reports m(3, 6);
	expect_mesh(m, build(m.de, m.topology));
}

TEST(DataElementsMesh, TheLargestMeshHasAllOfItsDevicesAndClients)
{
	// 63 agents and the controller make the 64 devices expected below.
	const mesh_reports m(63, 1024);
	const built b = build(m.de, m.topology);
	expect_mesh(m, b);
	EXPECT_EQ(network(b).at("NumberOfDevices"), 64);
}

TEST(DataElementsMesh, WithoutTheTopologyTheNetworksIdIsNamedAndNotInvented)
{
	const mesh_reports m(3, 6);
	const built b = build(m.de, "");
	// A required member without a source is left out and named, whereas ControllerID stays in the
	// document as null. With no controller known, device 0 gets no ControllerOperationMode either.
	EXPECT_FALSE(network(b).contains("ID"));
	EXPECT_TRUE(network(b).at("ControllerID").is_null());
	EXPECT_EQ(b.missing, std::vector<std::string>{"Network.ID of the network: the topology report names no controller"});
	EXPECT_FALSE(network(b).at("DeviceList")[0].contains("ControllerOperationMode"));
}

TEST(DataElementsSelection, OneDeviceOneBssOrNoneOfThem)
{
	const mesh_reports m(3, 6);
	// agent2 owns its_6g but not controllers_5g. The last is a real BSS, used below to show that a
	// device and a BSS which both exist still match nothing when they do not belong together.
	const std::string agent2 = "02:76:6e:00:02:00", its_6g = "02:76:6e:12:02:01", controllers_5g = "02:76:6e:10:01:01";

	// The selection holds bare pointers into these strings, which therefore have to live through
	// the call. A null member sets no restriction.
	const built device = build(m.de, m.topology, {agent2.c_str(), nullptr});
	ASSERT_EQ(network(device).at("NumberOfDevices"), 1);
	EXPECT_EQ(network(device).at("DeviceList")[0].at("ID"), agent2);
	EXPECT_EQ(network(device).at("DeviceList")[0].at("NumberOfRadios"), 3);
	EXPECT_FALSE(device.unknown);

	// Comparing whole documents shows that the capitals leave no trace in the output either.
	const built upper = build(m.de, m.topology, {"02:76:6E:00:02:00", nullptr});
	EXPECT_EQ(upper.doc, device.doc) << "a MAC in capitals names the same device";

	// A BSS must select the same thing with its device named or not. The cast gives both list
	// elements the type const char *, without which the loop's list type could not be deduced.
	for (const char *owner : {agent2.c_str(), static_cast<const char *>(nullptr)}) {
		const built bss = build(m.de, m.topology, {owner, its_6g.c_str()});
		ASSERT_FALSE(bss.doc.is_null()) << (owner != nullptr ? owner : "no device");
		const json &d = network(bss).at("DeviceList");
		ASSERT_EQ(d.size(), 1u);
		EXPECT_EQ(d[0].at("ID"), agent2);
		// The selection prunes upwards: the device had three radios when chosen alone, and keeps
		// just the one that carries the BSS.
		ASSERT_EQ(d[0].at("RadioList").size(), 1u);
		EXPECT_EQ(d[0].at("NumberOfRadios"), 1);
		const json &b = d[0].at("RadioList")[0].at("BSSList");
		ASSERT_EQ(b.size(), 1u);
		EXPECT_EQ(b[0].at("BSSID"), its_6g);
		EXPECT_EQ(b[0].at("NumberOfSTA"), 1);
		EXPECT_EQ(b[0].at("STAList")[0].at("MACAddress"), "02:c1:1e:00:00:03");
	}

	const struct {
		const char *what, *device, *bssid;
	} unknown[] = {
		{"a device the mesh does not have", "02:76:6e:00:09:00", nullptr},
		{"a BSS the mesh does not have", agent2.c_str(), "02:76:6e:12:09:01"},
		{"a BSS of another device", agent2.c_str(), controllers_5g.c_str()},
		{"a BSS alone that none has", nullptr, "02:76:6e:12:09:01"},
		{"a device's name, not its AL MAC", "agent2", nullptr},
	};
	// Each row must give no document and set unknown, the one sign that the selection and not the
	// report was at fault.
	for (const auto &row : unknown) {
		const built b = build(m.de, m.topology, {row.device, row.bssid});
		EXPECT_TRUE(b.doc.is_null()) << row.what;
		EXPECT_TRUE(b.unknown) << row.what;
	}
}

TEST(DataElementsSelection, AReportOfAnotherKindGivesNoDocumentAndNamesNoDevice)
{
	const mesh_reports m(3, 6);
	// "de dump v1" and its newline are 11 characters, so substr(11) drops the header line. The
	// "v10" put in its place begins with "v1" and must still be refused, which a bare prefix
	// comparison would not do.
	for (const std::string &report : {m.topology, std::string(""), "de dump v10\n" + m.de.substr(11)}) {
		const built b = build(report, m.topology);
		EXPECT_TRUE(b.doc.is_null());
		// A report that cannot be read says nothing about which devices exist, so unknown must be
		// cleared here although there is no document.
		EXPECT_FALSE(b.unknown);
	}
	// The caller owns the returned array and releases it before ids is used again.
	json_object *ids = vorn_de::device_ids(m.de.c_str());
	EXPECT_EQ(json::parse(json_object_to_json_string(ids)),
		  json({"02:76:6e:00:00:00", "02:76:6e:00:01:00", "02:76:6e:00:02:00", "02:76:6e:00:03:00"}));
	json_object_put(ids);
	ids = vorn_de::device_ids(m.topology.c_str());
	// A report of the wrong kind gives an empty array, so its length can be taken without a null
	// check.
	EXPECT_EQ(json_object_array_length(ids), 0u);
	json_object_put(ids);
}

// A small report: one device, one radio, one BSS, one client, each line
// whole; the rows below take a field out or change it.
const std::string device_line = "device ap al_mac=02:76:6e:00:00:00 profile=3";
// The opclass and txpower_dbm of this line feed the radio's current operating class; the class it
// is capable of comes from class_line.
const std::string radio_line = "  radio 2g channel=6 utilisation=18 noise=-89 txpower=100 id=02:76:6e:10:00:00 "
			       "enabled=1 opclass=81 txpower_dbm=20";
const std::string class_line = "    opclass 81 max_txpower_dbm=20 non_operable=12,13";
const std::string bss_line = "    bss wl0 bssid=02:76:6e:10:00:01 ssid=vorn-home enabled=1 role=01 "
			     "last_change_s=86400 unicast_bytes_sent=8640000 unicast_bytes_received=4320000 clients=1";
// The bssid must equal the one in bss_line, as it is what places the client under its BSS.
const std::string sta_line = "  sta 02:c1:1e:00:00:01 rssi=-40 down_mbps=144 up_mbps=72 bytes_sent=8640000 "
			     "bytes_received=4320000 bssid=02:76:6e:10:00:01 connected_s=60 packets_sent=5760 "
			     "packets_received=8640 errors_sent=5 errors_received=8 retransmissions=115";
// Names the device of device_line as controller, so the network's ID is known and the rows'
// missing lists hold nothing about it.
const std::string small_topology = "topology v1\ndevice ap al_mac=02:76:6e:00:00:00 role=controller connected=1\n";

// Changing a later line means passing the earlier ones too. The final newline lets a test append
// further devices.
std::string small_report(const std::string &device = device_line, const std::string &radio = radio_line,
			 const std::string &opclass = class_line, const std::string &bss = bss_line,
			 const std::string &sta = sta_line)
{
	return "de dump v1\n" + device + "\n" + radio + "\n" + opclass + "\n" + bss + "\n" + sta + "\nhigher_layer_bytes=0\n";
}

// line with the field key=... taken out (value empty) or set to value.
std::string with(const std::string &line, const std::string &key, const std::string &value = "")
{
	// The space and the "=" keep the match to a whole key: "id" does not hit "bssid=", nor
	// "txpower" hit "txpower_dbm=". The key must be in the line, since a failed find is not
	// handled.
	const size_t at = line.find(" " + key + "=");
	// Starts behind the field's leading space and finds the one that ends it, or npos for the last
	// field. Taking "id" out of radio_line leaves "txpower=100 enabled=1" joined by one space. A
	// value containing spaces would be cut at its first.
	const size_t end = line.find(' ', at + 1);
	const std::string rest = end == std::string::npos ? "" : line.substr(end);
	return line.substr(0, at) + (value.empty() ? "" : " " + key + "=" + value) + rest;
}

// Picks the first object of a kind by the short word the row tables use. Even for "device" there
// must be a first radio, and any word not listed means the client. The reference lives as long as
// b.
const json &first(const built &b, const char *what)
{
	const json &d = network(b).at("DeviceList")[0];
	const json &r = d.at("RadioList")[0];
	const std::string w = what;
	if (w == "device")
		return d;
	if (w == "radio")
		return r;
	if (w == "current")
		return r.at("CurrentOperatingClasses")[0];
	if (w == "class")
		return r.at("Capabilities").at("OperatingClasses")[0];
	if (w == "bss")
		return r.at("BSSList")[0];
	return r.at("BSSList")[0].at("STAList")[0];
}

// Every row spoils one field of an otherwise whole report and expects exactly one name. The name
// falls back on what is still known: a radio without its id is called "radio 2g of device ...".
// The last row is one Mbit/s too many: 4294968 * 1000 exceeds 4294967295, the largest 32-bit
// value.
TEST(DataElementsMissing, EachRequiredMemberTheReportLacksIsNamedOnceAndLeftOut)
{
	const struct {
		std::string report;
		const char *object, *member, *named;
	} rows[] = {
		{small_report(with(device_line, "al_mac")), "device", "ID", "Device.ID of device ap of the DE report"},
		{small_report(device_line, with(radio_line, "noise")), "radio", "Noise",
		 "Radio.Noise of radio 02:76:6e:10:00:00"},
		{small_report(device_line, with(radio_line, "enabled", "yes")), "radio", "Enabled",
		 "Radio.Enabled of radio 02:76:6e:10:00:00"},
		{small_report(device_line, with(radio_line, "id")), "radio", "ID", "Radio.ID of radio 2g of device 02:76:6e:00:00:00"},
		{small_report(device_line, with(radio_line, "txpower_dbm")), "current", "TxPower",
		 "Radio.CurrentOperatingClasses.TxPower of radio 02:76:6e:10:00:00"},
		{small_report(device_line, with(radio_line, "utilisation", "101")), "radio", "Utilization",
		 "Radio.Utilization of radio 02:76:6e:10:00:00"},
		{small_report(device_line, radio_line, with(class_line, "max_txpower_dbm", "128")), "class", "MaxTxPower",
		 "Radio.Capabilities.OperatingClasses.MaxTxPower of operating class 81 of radio 02:76:6e:10:00:00"},
		{small_report(device_line, radio_line, with(bss_line, "last_change_s", "-1")), "bss", "LastChange",
		 "BSS.LastChange of BSS 02:76:6e:10:00:01"},
		{small_report(device_line, radio_line, class_line, bss_line, with(sta_line, "rssi")), "sta", "SignalStrength",
		 "STA.SignalStrength of STA 02:c1:1e:00:00:01"},
		{small_report(device_line, radio_line, class_line, bss_line, with(sta_line, "retransmissions", "1e3")), "sta",
		 "RetransCount", "STA.RetransCount of STA 02:c1:1e:00:00:01"},
		{small_report(device_line, radio_line, class_line, bss_line, with(sta_line, "down_mbps", "4294968")), "sta",
		 "LastDataDownlinkRate", "STA.LastDataDownlinkRate of STA 02:c1:1e:00:00:01"},
	};
	for (const auto &row : rows) {
		const built b = build(row.report, small_topology);
		// A missing member must not cost the rest of the document.
		ASSERT_FALSE(b.doc.is_null()) << row.named;
		EXPECT_EQ(b.missing, std::vector<std::string>{row.named});
		EXPECT_FALSE(first(b, row.object).contains(row.member)) << row.named;
	}
	// The control for the rows above: unchanged, the report lacks nothing, so each name came from
	// the row's own change.
	const built whole = build(small_report(), small_topology);
	EXPECT_EQ(whole.missing, std::vector<std::string>{});
	// 2 * (-89 + 110) = 42.
	EXPECT_EQ(first(whole, "radio").at("Noise"), 42);

	const built astray = build(small_report(device_line, radio_line, class_line, bss_line,
						with(sta_line, "bssid", "02:76:6e:10:00:09")),
				   small_topology);
	EXPECT_EQ(astray.missing,
		  std::vector<std::string>{"BSS.STAList of STA 02:c1:1e:00:00:01: no BSS 02:76:6e:10:00:09 on device 02:76:6e:00:00:00"});
	// bss_line still says clients=1, so the count has to follow the list and not the report.
	EXPECT_EQ(first(astray, "bss").at("NumberOfSTA"), 0);
}

// Worked values: 8589934593 is 2 * 2^32 + 1 and wraps to 1; rssi 1 would give 222 and is held at
// 220; 1 percent is 2.55 and rounds to 3, 18 percent is 45.9 and gives 46, 50 percent is 127.5 and
// gives 128. A count of 2^64 no longer fits 64 bits and is left out, not wrapped.
TEST(DataElementsEncodings, EachAtItsBoundsAndPastThem)
{
	// (line, field, report's value, object, member, the model's value; null: named as missing)
	const struct {
		// Index into lines below: 0 device, 1 radio, 2 operating class, 3 BSS, 4 client.
		int line;
		const char *key, *value, *object, *member;
		// An empty array is a value of its own: non_operable=- means no such channels, while a
		// malformed list is null here and leaves the member out.
		json expected;
	} rows[] = {
		// counters modulo 2^32, from 64-bit counts
		{4, "bytes_sent", "4294967295", "sta", "BytesSent", 4294967295},
		{4, "bytes_sent", "4294967296", "sta", "BytesSent", 0},
		{4, "packets_received", "4294967297", "sta", "PacketsReceived", 1},
		{4, "errors_sent", "18446744073709551615", "sta", "ErrorsSent", 4294967295},
		{4, "errors_sent", "18446744073709551616", "sta", "ErrorsSent", nullptr},
		{4, "errors_sent", "-1", "sta", "ErrorsSent", nullptr},
		{3, "unicast_bytes_received", "8589934593", "bss", "UnicastBytesReceived", 1},
		// RCPI and ANPI: 2 (dBm + 110) within 0..220
		{4, "rssi", "-111", "sta", "SignalStrength", 0},
		{4, "rssi", "-110", "sta", "SignalStrength", 0},
		{4, "rssi", "-109", "sta", "SignalStrength", 2},
		{4, "rssi", "-1", "sta", "SignalStrength", 218},
		{4, "rssi", "0", "sta", "SignalStrength", 220},
		{4, "rssi", "1", "sta", "SignalStrength", 220},
		{4, "rssi", "-9223372036854775808", "sta", "SignalStrength", nullptr},
		{1, "noise", "-128", "radio", "Noise", 0},
		{1, "noise", "-89", "radio", "Noise", 42},
		{1, "noise", "3", "radio", "Noise", 220},
		// utilisation: round(percent * 255 / 100)
		{1, "utilisation", "0", "radio", "Utilization", 0},
		{1, "utilisation", "1", "radio", "Utilization", 3},
		{1, "utilisation", "18", "radio", "Utilization", 46},
		{1, "utilisation", "50", "radio", "Utilization", 128},
		{1, "utilisation", "99", "radio", "Utilization", 252},
		{1, "utilisation", "100", "radio", "Utilization", 255},
		{1, "utilisation", "-1", "radio", "Utilization", nullptr},
		// rates: kbit/s, and Mbit/s as they are
		{4, "down_mbps", "4294967", "sta", "LastDataDownlinkRate", 4294967000},
		{4, "up_mbps", "0", "sta", "LastDataUplinkRate", 0},
		// ranges
		{1, "opclass", "255", "current", "Class", 255},
		{1, "opclass", "256", "current", "Class", nullptr},
		{1, "txpower_dbm", "-127", "current", "TxPower", -127},
		{1, "txpower_dbm", "-128", "current", "TxPower", nullptr},
		{0, "profile", "256", "device", "MultiAPProfile", nullptr},
		{4, "connected_s", "-1", "sta", "LastConnectTime", nullptr},
		{3, "enabled", "0", "bss", "Enabled", false},
		{3, "bssid", "02:76:6e:10:00:0g", "bss", "BSSID", nullptr},
		{3, "bssid", "02:76:6e:10:00:001", "bss", "BSSID", nullptr},
		{2, "non_operable", "-", "class", "NonOperable", json::array()},
		{2, "non_operable", "12,256", "class", "NonOperable", nullptr},
		{2, "non_operable", "12,", "class", "NonOperable", nullptr},
		{3, "role", "03", "bss", "BackhaulUse", true},
		{3, "role", "01", "bss", "BackhaulUse", false},
	};
	// The order has to agree with the rows' line numbers and with the parameters of
	// small_report().
	const std::string *lines[] = {&device_line, &radio_line, &class_line, &bss_line, &sta_line};
	for (const auto &row : rows) {
		std::string changed[5];
		for (int i = 0; i < 5; i++)
			changed[i] = i == row.line ? with(*lines[i], row.key, row.value) : *lines[i];
		const built b = build(small_report(changed[0], changed[1], changed[2], changed[3], changed[4]), small_topology);
		const std::string what = std::string(row.key) + "=" + row.value;
		ASSERT_FALSE(b.doc.is_null()) << what;
		const json &obj = first(b, row.object);
		if (row.expected.is_null()) {
			EXPECT_FALSE(obj.contains(row.member)) << what;
			// The dot and " of " enclose the member's full name, so a longer name that merely
			// contains it does not count.
			const std::string named = std::string(".") + row.member + " of ";
			const bool said = std::any_of(b.missing.begin(), b.missing.end(),
						      [&](const std::string &m) { return m.find(named) != std::string::npos; });
			EXPECT_EQ(said, row.line != 0) << what; // MultiAPProfile is optional
		} else {
			EXPECT_EQ(obj.value(row.member, json("absent")), row.expected) << what;
		}
	}
}

TEST(DataElementsEncodings, TheBackhaulOfAnAgentAndTheControllersNulls)
{
	// The medium runs to the end of its line, spaces included. agent2 below has neither a parent
	// BSSID nor a rate, and its medium lacks the detail the model's names carry.
	const std::string agent = "device agent1 al_mac=02:76:6e:00:01:00 profile=3\n"
				  "  backhaul parent_al_mac=02:76:6e:00:00:00 parent_bssid=02:76:6e:10:03:01 "
				  "phy_rate_mbps=1201 medium=IEEE 802.11n 5.0\n";
	const built b = build(small_report() + agent + "device agent2 al_mac=02:76:6e:00:02:00\n"
						       "  backhaul parent_al_mac=02:76:6e:00:00:00 medium=IEEE 802.11\n",
			      small_topology);
	const json &d = network(b).at("DeviceList");
	ASSERT_EQ(d.size(), 3u);
	// at() also demands that the members be there: a backhaul that does not exist is written as
	// null, not left out.
	for (const char *m : {"BackhaulALID", "BackhaulMACAddress", "BackhaulMediaType", "BackhaulPHYRate"})
		EXPECT_TRUE(d[0].at(m).is_null()) << m;
	EXPECT_EQ(d[1].at("BackhaulALID"), "02:76:6e:00:00:00");
	EXPECT_EQ(d[1].at("BackhaulMACAddress"), "02:76:6e:10:03:01");
	EXPECT_EQ(d[1].at("BackhaulMediaType"), "IEEE 802.11n 5.0");
	EXPECT_EQ(d[1].at("BackhaulPHYRate"), 1201);
	EXPECT_TRUE(d[2].at("BackhaulMediaType").is_null()) << "a medium the model does not name";
	EXPECT_TRUE(d[2].at("BackhaulMACAddress").is_null()) << "an Ethernet backhaul has no parent BSS";
	EXPECT_EQ(d[2].at("NumberOfRadios"), 0);
}

// The library appends to an array the caller owns and returns how many it added. The cast turns a
// negative result into a huge number, so that fails the comparison as well.
json notifications_of(const std::string &event)
{
	json_object *out = json_object_new_array();
	const int n = vorn_de::notifications(event.data(), event.size(), stamp, out);
	json got = json::parse(json_object_to_json_string(out));
	json_object_put(out);
	EXPECT_EQ(static_cast<size_t>(n), got.size()) << event;
	return got;
}

TEST(DataElementsNotifications, EachClientEventStandsForItsNotificationAndOthersForNone)
{
	const std::string sta = "02:c1:1e:00:00:01", bssid = "02:76:6e:10:00:01";
	// 4294967300 is 2^32 + 4, so BytesSent is expected as 4: the counters wrap here as they do in
	// the document.
	const std::string counters = " bytes_sent=4294967300 bytes_received=20 packets_sent=30 packets_received=40 "
				     "errors_sent=5 errors_received=6 retransmissions=7";
	const json assoc = {{"eventTime", stamp},
			    {"wfa-dataelements:AssociationEvent",
			     {{"AssocData", {{"BSSID", bssid}, {"MACAddress", sta}, {"StatusCode", 0}}}}}};
	const json disassoc = {{"eventTime", stamp},
			       {"wfa-dataelements:DisassociationEvent",
				{{"DisassocData",
				  {{"BSSID", bssid}, {"MACAddress", sta}, {"ReasonCode", 12}, {"BytesSent", 4},
				   {"BytesReceived", 20}, {"PacketsSent", 30}, {"PacketsReceived", 40}, {"ErrorsSent", 5},
				   {"ErrorsReceived", 6}, {"RetransCount", 7}}}}}};
	// Carries no BSSID, although the event names one.
	const json failed = {{"eventTime", stamp},
			     {"wfa-dataelements:FailedConnectionEvent",
			      {{"FailedConnectionEventData", {{"MACAddress", sta}, {"StatusCode", 17}}}}}};
	const struct {
		// The "<3>" in front and a newline at the end are both optional. The event's name must
		// match as a whole word, so STA-ASSOCIATED-NOT stands for nothing.
		std::string event;
		// The whole array, empty when the event stands for no notification.
		json expected;
	} rows[] = {
		{"<3>STA-ASSOCIATED " + sta + " " + bssid + " status=0", {assoc}},
		{"<3>STA-ASSOCIATED " + sta + " " + bssid + " status=0\n", {assoc}},
		{"STA-ASSOCIATED " + sta + " " + bssid + " status=0", {assoc}},
		{"<3>STA-DISASSOCIATED " + sta + " " + bssid + " reason=12" + counters, {disassoc}},
		{"<3>STA-CONNECT-FAILED " + sta + " " + bssid + " status=17", {failed}},
		// none
		{"<3>CLIENT-STEERED " + sta + " " + bssid + " 02:76:6e:11:00:01", json::array()},
		{"<3>BH-STEERED 02:76:6e:00:02:00 ethernet " + bssid, json::array()},
		{"<3>HEARTBEAT 3", json::array()},
		{"<3>STA-ASSOCIATED-NOT " + sta + " " + bssid, json::array()},
		{"", json::array()},
		// what a notification needs and the event lacks: none rather than a wrong one
		{"<3>STA-ASSOCIATED " + sta, json::array()},
		{"<3>STA-ASSOCIATED " + sta + " 02:76:6e:10:00", json::array()},
		{"<3>STA-DISASSOCIATED " + sta + " " + bssid + " reason=12", json::array()},
		{"<3>STA-CONNECT-FAILED " + sta + " " + bssid, json::array()},
		{"<3>STA-CONNECT-FAILED " + sta + " " + bssid + " status=65536", json::array()},
	};
	for (const auto &row : rows)
		EXPECT_EQ(notifications_of(row.event), row.expected) << row.event;

	// The optional members left out when the event lacks them.
	const json bare = notifications_of("<3>STA-ASSOCIATED " + sta + " " + bssid)[0];
	// An association may lack its status and still be told. A failed connection without one gives
	// nothing, as the rows above show.
	EXPECT_FALSE(bare.at("wfa-dataelements:AssociationEvent").at("AssocData").contains("StatusCode"));
	// The event's length is its end, not a NUL.
	const std::string longer = "<3>STA-CONNECT-FAILED " + sta + " " + bssid + " status=17 tail";
	json_object *out = json_object_new_array();
	// The 5 characters cut off are " tail", so the length given ends right after status=17 while
	// the buffer runs on.
	EXPECT_EQ(vorn_de::notifications(longer.data(), longer.size() - 5, stamp, out), 1);
	json_object_put(out);
}

TEST(DataElementsTimeStamp, MillisecondsInUtc)
{
	char out[vorn_de::time_stamp_size];
	// The same instant as stamp. The 632999999 nanoseconds are cut to 632 ms, not rounded up to
	// 633.
	vorn_de::time_stamp({1799075304, 632999999}, out);
	EXPECT_STREQ(out, "2027-01-04T15:08:24.632Z");
	// The epoch shows that every field is padded with zeros, the milliseconds included.
	vorn_de::time_stamp({0, 0}, out);
	EXPECT_STREQ(out, "1970-01-01T00:00:00.000Z");
}

} // namespace
