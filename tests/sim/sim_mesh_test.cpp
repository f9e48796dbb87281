// SPDX-License-Identifier: MIT
// The simulated mesh: what the queries and dumps show, and how commands
// change it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "fake_endpoint.h"
#include "files.h"
#include "sim_client.h"
#include "simulator.h"
#include "vorn_interface.h"

namespace {

using namespace vorn_test;

// Files left beside path by a report written there ("path." and more).
std::vector<std::string> temporaries_beside(const std::string &path)
{
	const std::filesystem::path p(path);
	// The trailing dot keeps the report itself out of the result: for /tmp/vsd1 the stem is
	// "vsd1.", which matches vsd1.sim-tmp but not vsd1.
	const std::string stem = p.filename().string() + ".";
	std::vector<std::string> found;
	// rfind with position 0 can match at the start alone, so it works as a prefix test. The
	// directory gives its entries in no fixed order; callers compare the result with an empty
	// list, where order does not matter.
	for (const auto &entry : std::filesystem::directory_iterator(p.parent_path()))
		if (entry.path().filename().string().rfind(stem, 0) == 0)
			found.push_back(entry.path().string());
	return found;
}

// Gives each test a fresh simulator, a client connected to it and a list of dump files to remove.
// A test can therefore change the mesh without the next one seeing it.
class SimMesh : public testing::Test {
protected:
	// The body runs after the members are built, so the client already holds the address when
	// serving begins. The address must be known from construction on, before start().
	explicit SimMesh(vorn_sim::options o = {}) : sim(o) { sim.start(); }
	~SimMesh() override
	{
		// Runs after a failed assertion too, since the fixture is still destroyed then. A path
		// whose dump was never written makes unlink fail, which is ignored.
		for (const std::string &p : dumps)
			unlink(p.c_str());
	}

	std::string dump_path()
	{
		// The path is noted for removal before anything is created there, so a dump that fails
		// halfway is cleaned up as well.
		dumps.push_back(vorn_test::unique_tmp_path("vsd")); // short: clients allow 29 characters
		return dumps.back();
	}

	// Runs a dump command and reads the file right after the answer.
	std::string dump(const std::string &command)
	{
		const std::string path = dump_path();
		// EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
		// a string. After a failure the read below still runs and may give an empty text.
		EXPECT_EQ(client.ask(command + " " + path), "OK\n") << command;
		// There is no wait or retry before the file is opened, so the simulator must have finished
		// the report before it sends its OK.
		std::ifstream in(path);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	std::string topology() { return dump("dump_topology_v1 1"); }

	// Declared before the client, whose initialiser calls sim.address(). Members are destroyed in
	// reverse, so the client is closed while the simulator still exists.
	vorn_sim::simulator sim;
	raw_client client{sim.address()};
	std::vector<std::string> dumps;
};

// Reads four bytes at offset at, lowest byte first. There is no bounds check here, so callers
// assert the answer's size before they index into it.
unsigned le32(const std::string &s, size_t at)
{
	return vorn_tools::read_le32(reinterpret_cast<const uint8_t *>(s.data() + at));
}

unsigned le16(const std::string &s, size_t at)
{
	return vorn_tools::read_le16(reinterpret_cast<const uint8_t *>(s.data() + at));
}

// Formats the six bytes at offset at as text. The record and entry offsets in the tests count from
// the start of the whole answer.
std::string mac_at(const std::string &s, size_t at)
{
	char text[vorn_tools::mac_text_size];
	vorn_tools::format_mac(text, reinterpret_cast<const uint8_t *>(s.data() + at));
	return text;
}

// --- decoding queries ---

struct role_case {
	const char *role;
	int agents;
	// Each answer is written as the hex of its raw bytes. "0100000003000000" is eight bytes, which
	// read as two little-endian 32-bit numbers are 1 and 3.
	std::string role_answer, conn_status, bh_status, bh_type;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// role_case. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const role_case &c, std::ostream *os)
{
	*os << c.role << c.agents;
}

class SimStatusBytes : public testing::TestWithParam<role_case> {};

TEST_P(SimStatusBytes, DescribeTheOwnDevice)
{
	// Role and agent count are fixed when the simulator is constructed, so each case builds its
	// own instead of using the SimMesh fixture.
	vorn_sim::options o;
	o.role = GetParam().role;
	o.agents = GetParam().agents;
	vorn_sim::simulator sim(o);
	sim.start();
	raw_client c(sim.address());
	EXPECT_EQ(hex(*c.ask("GET role")), GetParam().role_answer);
	EXPECT_EQ(hex(*c.ask("CONN_STATUS")), GetParam().conn_status);
	EXPECT_EQ(hex(*c.ask("BH_CONN_STATUS")), GetParam().bh_status);
	EXPECT_EQ(hex(*c.ask("BH_CONN_TYPE")), GetParam().bh_type);
}

INSTANTIATE_TEST_SUITE_P(Roles, SimStatusBytes,
	testing::Values(
		// role 1 controller; connected, agents connected; backhaul none (2), type none (0)
		role_case{"controller", 3, "01", "0100000003000000", "02", "00"},
		role_case{"controller", 0, "01", "0100000000000000", "02", "00"},
		// agent1 hangs on the controller by Ethernet: up (1), type Ethernet (2)
		role_case{"agent", 3, "02", "0100000003000000", "01", "02"}),
	[](const auto &info) { return std::string(info.param.role) + std::to_string(info.param.agents); });

TEST(SimOwnAgent, BackhaulSteerOfTheOwnAgentShowsInTheStatusBytes)
{
	vorn_sim::options o;
	o.role = "agent";
	vorn_sim::simulator agent(o);
	agent.start();
	raw_client c(agent.address());
	// The agent starts with its backhaul on Ethernet, type 02 in the table above. The steer has to
	// succeed first, or the two checks below would describe the old link.
	ASSERT_EQ(c.ask("SELECT BEST AP"), "OK\n");
	EXPECT_EQ(hex(*c.ask("BH_CONN_TYPE")), "01") << "moved from Ethernet to Wi-Fi";
	EXPECT_EQ(c.ask("read_bh_config"), "OK wifi 02:76:6e:10:03:01\n") << "the controller's backhaul BSS is the best";
}

// --- client database ---

TEST_F(SimMesh, ClientRecordsAre26BytesEach)
{
	// Record layout as read below: client address at 0, BSS address at 6, a signed byte at 12,
	// band 13, channel 14, steering 15, seconds at 16, two 16-bit rates at 20 and 22, device index
	// at 24. That makes 26 bytes.
	const std::string db = *client.ask("get_client_DB 1 200");
	// The default mesh has six clients, so asking for up to 200 gives 6 * 26 = 156 bytes. This
	// must be an ASSERT because the reads below do not check their offsets.
	ASSERT_EQ(db.size(), 6u * VORN_CLIENT_RECORD_SIZE);
	// The first client: on the controller's 2.4 GHz BSS wl0, channel 6.
	EXPECT_EQ(mac_at(db, 0), "02:c1:1e:00:00:01");
	EXPECT_EQ(mac_at(db, 6), "02:76:6e:10:00:01");
	// -40 travels as the byte 0xd8. The cast makes it negative also where plain char is unsigned.
	EXPECT_EQ(static_cast<signed char>(db[12]), -40);
	EXPECT_EQ(db[13], 0) << "band 2.4 GHz";
	EXPECT_EQ(db[14], 6) << "channel";
	EXPECT_EQ(db[15], 1) << "steering enabled";
	EXPECT_EQ(le32(db, 16), 60u) << "connected seconds";
	EXPECT_EQ(le16(db, 20), 144u);
	EXPECT_EQ(le16(db, 22), 72u);
	EXPECT_EQ(le16(db, 24), 0u) << "served by device 0, the controller";
	// Record 2 is on agent1's 5 GHz BSS.
	EXPECT_EQ(mac_at(db, VORN_CLIENT_RECORD_SIZE + 6), "02:76:6e:11:01:01");
	// The second record starts at 26, so its band is at 26 + 13 = 39 and its device index at 26 +
	// 24 = 50.
	EXPECT_EQ(db[VORN_CLIENT_RECORD_SIZE + 13], 1);
	EXPECT_EQ(le16(db, VORN_CLIENT_RECORD_SIZE + 24), 1u);
}

TEST_F(SimMesh, ClientDatabaseWindow)
{
	// The first argument counts records from 1, the second limits how many are returned. "5 200"
	// skips 4 * 26 = 104 bytes and gives the two records left; a window with nothing in it gives
	// an empty answer, not a FAIL.
	const std::string all = *client.ask("get_client_DB 1 200");
	EXPECT_EQ(*client.ask("get_client_DB 2 1"), all.substr(VORN_CLIENT_RECORD_SIZE, VORN_CLIENT_RECORD_SIZE));
	EXPECT_EQ(*client.ask("get_client_DB 5 200"), all.substr(4 * VORN_CLIENT_RECORD_SIZE));
	EXPECT_EQ(*client.ask("get_client_DB 1 0"), "");
	EXPECT_EQ(*client.ask("get_client_DB 7 200"), "") << "past the last client";
}

TEST_F(SimMesh, MandateSteerMovesTheClient)
{
	// In the BSS addresses used here the fourth byte is 0x10 plus the device index, and the fifth
	// tells the BSS. 12:01 is thus agent2's 5 GHz BSS, and 10:00 the controller's wl0.
	ASSERT_EQ(client.ask("MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:12:01:01"), "OK\n");
	const std::string db = *client.ask("get_client_DB 1 1");
	EXPECT_EQ(mac_at(db, 6), "02:76:6e:12:01:01");
	EXPECT_EQ(db[13], 1) << "now on 5 GHz";
	EXPECT_EQ(le32(db, 16), 0u) << "a fresh association";
	EXPECT_EQ(le16(db, 20), 866u) << "the 5 GHz downlink rate";
	EXPECT_EQ(le16(db, 22), 433u) << "the 5 GHz uplink rate";
	EXPECT_NE(topology().find("client 02:c1:1e:00:00:01 bssid=02:76:6e:12:01:01"), std::string::npos);
	// The move is checked in three views that have to agree: the binary record, the topology text
	// and the state held by the simulator.
	EXPECT_EQ(sim.mesh().clients[0].bssid, (vorn_sim::mac_addr{0x02, 0x76, 0x6e, 0x12, 0x01, 0x01}));
}

// --- interface answers ---

TEST_F(SimMesh, InterfaceAnswersStartWithTheirEntryCount)
{
	const struct {
		const char *cmd;
		size_t entries;
		const char *first_ifname;
	} cases[] = {{"GET_FH_if_AP", 3, "wl0"}, {"GET_BH_if_AP", 1, "wl1.1"}};
	for (const auto &c : cases) {
		const std::string a = *client.ask(c.cmd);
		// Stops before a[0] and the name are read from an answer that has no bytes.
		ASSERT_FALSE(a.empty());
		EXPECT_EQ(static_cast<size_t>(a[0]), c.entries) << c.cmd;
		// One count byte, then 60 bytes per entry: three fronthaul entries make 181 bytes and one
		// backhaul entry 61.
		EXPECT_EQ(a.size(), 1 + 60 * c.entries) << c.cmd;
		// At this entry size 14 entries (841 bytes) keep within the limit, while 15 (901 bytes)
		// would not.
		EXPECT_LE(a.size(), 900u);
		EXPECT_STREQ(a.c_str() + 1, c.first_ifname) << "a NUL-padded 16-byte name";
	}
	const std::string bh = *client.ask("GET_BH_if_AP");
	// The first entry starts at 1, after the count, and its name takes 16 bytes, so the address is
	// at 17. It ends at 23, where the single-byte fields begin.
	EXPECT_EQ(mac_at(bh, 17), "02:76:6e:10:03:01");
	EXPECT_EQ(bh[23], 36) << "channel";
	// 128 does not fit in a signed char, so the byte is made unsigned before it is compared.
	EXPECT_EQ(static_cast<unsigned char>(bh[24]), 128u) << "operating class";
	EXPECT_EQ(bh[25], 1) << "band 5 GHz";
	EXPECT_EQ(bh[26], 2) << "role: backhaul";
	EXPECT_EQ(bh[27], 100) << "transmit power";
	EXPECT_STREQ(bh.c_str() + 29, "vorn-bh");
}

TEST_F(SimMesh, ChannelSwitchPowerAndRoleShowInAnswersAndTopology)
{
	// The three commands touch different things: the channel and power of the 5 GHz radio, and the
	// role of one 2.4 GHz BSS. The checks below also look at what must stay as it was.
	ASSERT_EQ(client.ask("force_ch_switch self 5g 149 128"), "OK\n");
	ASSERT_EQ(client.ask("set_txpower_percentage self 5g 40"), "OK\n");
	ASSERT_EQ(client.ask("set_bss_role 02:76:6e:10:00:01 03"), "OK\n"); // wl0 also carries backhaul

	const std::string fh = *client.ask("GET_FH_if_AP");
	// Within an entry the channel is at 22 and the power at 26. For the second entry that is 1 +
	// 60 + 22 = 83; 149 is cast because it would be negative in a signed char.
	EXPECT_EQ(fh[1 + 60 + 22], static_cast<char>(149)) << "wl1, the second entry, switched";
	EXPECT_EQ(fh[1 + 60 + 26], 40) << "transmit power";
	EXPECT_EQ(fh[1 + 22], 6) << "the 2.4 GHz radio kept its channel";
	const std::string bh = *client.ask("GET_BH_if_AP");
	// Role 03 joins fronthaul (1) and backhaul (2), so wl0 is now listed in both answers. It comes
	// first and moves wl1.1 to the second entry.
	EXPECT_EQ(bh[0], 2);
	EXPECT_STREQ(bh.c_str() + 1, "wl0");
	EXPECT_EQ(bh[1 + 60 + 22], static_cast<char>(149)) << "wl1.1 shares the 5 GHz radio";

	const std::string t = topology();
	EXPECT_NE(t.find("bss wl1 bssid=02:76:6e:10:01:01 band=5g channel=149 opclass=128 role=01 txpower=40"),
		std::string::npos)
		<< t;
	EXPECT_NE(t.find("bss wl0 bssid=02:76:6e:10:00:01 band=2g channel=6 opclass=81 role=03"), std::string::npos);
}

TEST_F(SimMesh, BackhaulSteerMovesTheAgentButNeverBehindItself)
{
	// agent3 hangs from agent1's backhaul BSS.
	ASSERT_EQ(client.ask("BHSTEER agent1 02:76:6e:13:03:01"), "FAIL target lies behind the agent\n");
	// Agent3 leaves agent1 for agent2's backhaul BSS. The refusal before it must have left the
	// tree unchanged, and this move sets up the last check.
	ASSERT_EQ(client.ask("BHSTEER agent3 02:76:6e:12:03:01"), "OK\n");
	const std::string t = topology();
	EXPECT_NE(t.find("device agent3 al_mac=02:76:6e:00:03:00 role=agent connected=1 backhaul=wifi "
			 "parent=02:76:6e:12:03:01"),
		std::string::npos)
		<< t;
	// Agent3 now hangs from agent2, so its BSS has become a forbidden target for agent2. Accepting
	// it would cut both off from the controller in a loop.
	EXPECT_EQ(client.ask("ap_selection_bh_steer agent2 02:76:6e:13:03:01"), "FAIL target lies behind the agent\n");
}

// --- settings in the dumps ---

TEST_F(SimMesh, StoredSettingsShowInTheTopology)
{
	// The first number of bh_priority is a count: "3 0 3 1" stores three values, shown as 0,3,1.
	// The enrollee value is two hex digits and comes back in the same form.
	for (const char *cmd : {"SET rssith -68", "SET CH_Utilth 10 20 30", "STEER_EN_DIS 0", "bh_priority 3 0 3 1",
		     "SET user_preferred_channel 149", "set_enrollee_bh wl1.1 0a"})
		ASSERT_EQ(client.ask(cmd), "OK\n") << cmd;
	const std::string t = topology();
	EXPECT_NE(t.find("settings rssi_thresh=-68 chutil_thresh=10,20,30 steering=off preferred_channel=149\n"),
		std::string::npos)
		<< t;
	EXPECT_NE(t.find("settings bh_priority=0,3,1 enrollee_bh=wl1.1 enrollee_value=0a\n"), std::string::npos) << t;
	ASSERT_EQ(client.ask("bh_priority 2 2 1"), "OK\n");
	// The space after "2,1" is part of the search: it proves that the shorter list replaced the
	// old one and that no third value was left over.
	EXPECT_NE(topology().find("bh_priority=2,1 "), std::string::npos);
}

// --- dumps ---

TEST_F(SimMesh, EveryDumpIsWholeWhenTheAnswerArrives)
{
	const struct {
		const char *cmd;
		const char *first_line;
	} cases[] = {
		{"dump_topology_v1 1", "topology v1\n"},
		{"get_de_dump", "de dump v1\n"},
		{"get_ch_plan_score_dump", "channel plan scores v1\n"},
		{"get_ch_scan_stats_dump", "channel scan stats v1\n"},
	};
	// Each report must begin with its title and end in a newline, so one cut at either end fails.
	// It must also stay below the dump buffer size and hold no NUL, which would end it early as a
	// C string.
	for (const auto &c : cases) {
		const std::string text = dump(c.cmd);
		EXPECT_EQ(text.rfind(c.first_line, 0), 0u) << c.cmd << ": " << text;
		EXPECT_EQ(text.back(), '\n') << c.cmd;
		EXPECT_LT(text.size(), size_t{VORN_DUMP_BUF_SIZE});
		EXPECT_EQ(text.find('\0'), std::string::npos);
	}
}

TEST_F(SimMesh, DumpRewritesTheFileAndLeavesNoTemporary)
{
	const std::string path = dump_path();
	{
		// The inner scope closes the stream, so the old text is in the file before the simulator
		// is asked to replace it.
		std::ofstream old(path);
		old << std::string(20000, 'x'); // longer than the report: must not survive in its tail
	}
	ASSERT_EQ(client.ask("get_ch_scan_stats_dump " + path), "OK\n");
	std::ifstream in(path);
	std::stringstream text;
	text << in.rdbuf();
	EXPECT_EQ(text.str().find('x'), std::string::npos);
	EXPECT_EQ(temporaries_beside(path), std::vector<std::string>{});
}

// A name planted where the report goes, or where an older simulator put
// its temporary file, is replaced, never written through.
TEST_F(SimMesh, DumpWritesNothingThroughAPlantedLink)
{
	const std::string path = dump_path();
	const std::string victim = vorn_test::unique_tmp_path("vorn_sim_victim_");
	vorn_test::write_file(victim, "precious\n");
	// The first round plants the link at the temporary name while the report does not exist; the
	// second plants it at the report's own path.
	for (const std::string &planted : {path + ".sim-tmp", path}) {
		SCOPED_TRACE(planted);
		ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
		ASSERT_EQ(client.ask("get_de_dump " + path), "OK\n");
		EXPECT_EQ(vorn_test::read_file(victim), "precious\n");
		struct stat st{};
		// lstat looks at the name itself. stat would follow a leftover link to the victim, also a
		// regular file, and the check would pass wrongly.
		ASSERT_EQ(lstat(path.c_str(), &st), 0);
		EXPECT_TRUE(S_ISREG(st.st_mode));
		EXPECT_EQ(vorn_test::read_file(path).rfind("de dump v1\n", 0), 0u);
		// Both names must be free for the next round, since symlink fails on an existing name. In
		// the second round they are the same, and the second unlink just finds nothing.
		unlink(planted.c_str());
		unlink(path.c_str());
	}
	unlink(victim.c_str());
	EXPECT_EQ(temporaries_beside(path), std::vector<std::string>{});
}

TEST_F(SimMesh, UnwritableDumpPathFailsAndWritesNothing)
{
	auto a = client.ask("get_de_dump /nonexistent-dir/d.txt");
	ASSERT_TRUE(a);
	EXPECT_EQ(a->rfind("FAIL cannot write /nonexistent-dir/d.txt", 0), 0u) << *a;
}

// --- off-channel scans ---

class SimWaitingPolls : public testing::TestWithParam<int> {};

TEST_P(SimWaitingPolls, ResultPollWaitsThatManyTimesAfterEachRequest)
{
	vorn_sim::options o;
	o.waiting_polls = GetParam();
	vorn_sim::simulator sim(o);
	sim.start();
	raw_client c(sim.address());
	for (const char *request : {"off_ch_scan_req 36 40 ", "get_ch_scan_noise 149 "}) {
		ASSERT_EQ(c.ask(request), "OK\n");
		// The count starts again with each request: with 2, the polls give WAITING, WAITING, then
		// results. With 0 the loop is skipped and the first poll has them.
		for (int i = 0; i < GetParam(); ++i)
			EXPECT_EQ(c.ask("off_ch_scan_result wl1"), "WAITING\n") << request << " poll " << i;
		auto results = c.ask("off_ch_scan_result wl1");
		ASSERT_TRUE(results);
		EXPECT_EQ(results->rfind("RESULTS ", 0), 0u) << *results;
		// The spaces around the word matter. Scan results also contain "noise=", so a search for
		// the bare word could not tell the two kinds apart.
		EXPECT_NE(results->find(request[0] == 'g' ? " noise " : " scan "), std::string::npos) << *results;
		EXPECT_EQ(c.ask("off_ch_scan_result wl1"), results) << "results stay until the next request";
	}
	// One for each request in the loop; polls must not raise the counter.
	EXPECT_EQ(sim.mesh().scan.requests, 2u);
}

INSTANTIATE_TEST_SUITE_P(Counts, SimWaitingPolls, testing::Values(0, 2, 5));

// The results name the band and every channel of the request; a poll for
// another band is refused. Noise is -95 + ch % 7, utilisation ch * 13 % 60.
TEST(SimScanResults, NameTheBandAndEveryChannelRequested)
{
	vorn_sim::options o;
	o.waiting_polls = 0;
	vorn_sim::simulator sim(o);
	sim.start();
	raw_client c(sim.address());
	const struct {
		const char *request, *poll, *answer;
	} cases[] = {
		{"off_ch_scan_req 5g 36 52 ", "5g", "RESULTS scan 5g ch=36 noise=-94 util=48 ch=52 noise=-92 util=16\n"},
		{"off_ch_scan_req 5g 36 52 ", "2g", "FAIL no scan of 2g was requested; the last one was of 5g\n"},
		{"get_ch_scan_noise 6g ", "6g", "RESULTS noise 6g ch=37 noise=-93 util=1\n"}, // the own 6g channel
		{"off_ch_scan_req 1 6 ", "wl1", "RESULTS scan 2g ch=1 noise=-94 util=13 ch=6 noise=-89 util=18\n"},
		{"off_ch_scan_req 14 ", "2g", "RESULTS scan 2g ch=14 noise=-95 util=2\n"},
		{"off_ch_scan_req 15 ", "2g", "FAIL no scan of 2g was requested; the last one was of 5g\n"},
		{"off_ch_scan_req 5g abc ", "5g", "RESULTS scan 5g ch=abc unknown\n"},
	};
	// The cases share one simulator and each request replaces the last. Without a band name the
	// channels decide: 1 and 14 give 2g, 15 gives 5g. A poll that names an interface, such as wl1,
	// gets the results whatever their band.
	for (const auto &k : cases) {
		ASSERT_EQ(c.ask(k.request), "OK\n");
		EXPECT_EQ(c.ask(std::string("off_ch_scan_result ") + k.poll), k.answer) << k.request << "/" << k.poll;
	}
}

// --- higher-layer data ---

TEST_F(SimMesh, HigherLayerPayloadIsTakenWholeWithItsNulBytes)
{
	// The length is given because the payload starts with a NUL; built from the pointer alone, the
	// string would be empty.
	const std::string payload("\0\x01<\0", 4);
	EXPECT_EQ(client.ask("tx_higher_layer_data 02:76:6e:00:01:00 7 4 " + payload), "OK\n");
	EXPECT_EQ(client.ask("tx_higher_layer_data a b 0 "), "OK\n");
	EXPECT_EQ(client.ask("tx_higher_layer_data a b 3 " + payload), "FAIL payload length does not match\n");
	// The counter adds up accepted payloads: 4 + 0, and nothing for the refused one. If it held
	// just the last length it would be 0 here.
	EXPECT_EQ(sim.mesh().higher_layer_bytes, 4u);
}

} // namespace
