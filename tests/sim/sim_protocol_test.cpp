// SPDX-License-Identifier: MIT
// The simulator keeps the daemon's side of the control socket: binding,
// one answer per command, events only to attached clients.
#include <gtest/gtest.h>

#include <cstdio>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fake_endpoint.h"
#include "other_user.h"
#include "sim_client.h"
#include "simulator.h"
#include "vorn_interface.h"

namespace {

using namespace vorn_test;

// Lets unique_ptr close the connection on each way out of a test, also when an ASSERT returns
// early. unique_ptr does not call it for a null pointer.
struct ctrl_closer {
	void operator()(vorn_interface_ctrl *c) const { vorn_interface_ctrl_close(c); }
};
using ctrl_ptr = std::unique_ptr<vorn_interface_ctrl, ctrl_closer>;

ctrl_ptr open_ctrl(const vorn_sim::simulator &sim)
{
	ctrl_ptr c(vorn_interface_ctrl_open(sim.address().c_str()));
	// ASSERT cannot be used in a function that returns a value, so a failed open is recorded here
	// and comes back as null. Callers assert on it before they use it.
	EXPECT_NE(c, nullptr) << sim.address();
	return c;
}

std::string library_ask(vorn_interface_ctrl *c, const std::string &cmd)
{
	char reply[4096];
	// Goes in as the room in reply and comes back as the length of the answer.
	size_t len = sizeof reply;
	EXPECT_EQ(vorn_interface_ctrl_request(c, cmd.data(), cmd.size(), reply, &len, nullptr), 0) << cmd;
	// Built with the length, so an answer with NUL bytes stays whole.
	return std::string(reply, len);
}

bool exists(const std::string &path)
{
	struct stat st{};
	// lstat reports the name itself, so a dangling link would count as present; stat would report
	// it as missing.
	return lstat(path.c_str(), &st) == 0;
}

// --- binding ---

struct binding_case {
	const char *name;
	// A function rather than a string, so the address is made when its test runs and not while the
	// parameters are set up.
	std::string (*address)();
};

void PrintTo(const binding_case &c, std::ostream *os)
{
	*os << c.name;
}

class SimBinding : public testing::TestWithParam<binding_case> {};

TEST_P(SimBinding, LibraryConnectsAndExchanges)
{
	vorn_sim::options o;
	// Called once and stored, since a second call could give a different unique path.
	o.ctrl_path = GetParam().address();
	vorn_sim::simulator sim(o);
	sim.start();
	// An empty path lets the simulator choose a private directory. Its address cannot be known
	// beforehand, so just the exchange is checked in that case.
	if (!o.ctrl_path.empty()) {
		EXPECT_EQ(sim.address(), o.ctrl_path);
	}
	auto c = open_ctrl(sim);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(library_ask(c.get(), "ECHO ping"), "ping");
}

INSTANTIATE_TEST_SUITE_P(Addresses, SimBinding,
	testing::Values(binding_case{"path", [] { return vorn_test::unique_tmp_path("vorn_simsock_"); }},
		binding_case{"abstract", [] { return "@abstract:" + vorn_test::unique_tmp_path("vorn_sim_").substr(5); }},
		// 106 characters: the longest abstract name a client can reach.
		binding_case{"long_abstract", [] {
			char pid[8];
			// The remainder has at most six digits and is padded to six, so the name is always 100
			// + 6 = 106 characters. The process number keeps test runs side by side apart.
			std::snprintf(pid, sizeof pid, "%06d", getpid() % 1000000);
			return "@abstract:" + std::string(100, 'n') + pid;
		}},
		binding_case{"private_directory", [] { return std::string(); }}),
	[](const auto &info) { return std::string(info.param.name); });

TEST(SimBinding, SocketFileLivesAsLongAsTheSimulator)
{
	const std::string path = vorn_test::unique_tmp_path("vorn_simsock_");
	{
		// The inner scope sets the moment of destruction, so the file can be checked before
		// stop(), after it and after the destructor.
		vorn_sim::options o;
		o.ctrl_path = path;
		vorn_sim::simulator sim(o);
		sim.start();
		EXPECT_TRUE(exists(path));
		sim.stop();
		EXPECT_TRUE(exists(path)) << "stop() ends serving, the destructor removes the file";
	}
	EXPECT_FALSE(exists(path));
}

// By default the socket is in a directory of mode 0700, so another local
// user can neither send it commands nor take its name first; both go with
// the simulator.
TEST(SimBinding, PrivateSocketServesItsOwnerAlone)
{
	// Declared outside the block because they are needed after the simulator is gone.
	std::string address, dir;
	std::optional<int> other;
	{
		vorn_sim::simulator sim;
		sim.start();
		address = sim.address();
		dir = address.substr(0, address.rfind('/'));
		struct stat st{};
		ASSERT_EQ(stat(dir.c_str(), &st), 0) << address;
		EXPECT_TRUE(S_ISDIR(st.st_mode)) << address;
		// With the type bits masked off, the mode must be exactly 0700: any permission for group
		// or others, or a special bit, fails.
		EXPECT_EQ(st.st_mode & 07777, 0700u);
		EXPECT_EQ(st.st_uid, geteuid());
		// The owner can connect, so the EACCES expected for another user comes from the
		// directory's mode and not from a dead socket.
		EXPECT_EQ(connect_errno(address), 0);
		other = run_as_other_user([&] { return connect_errno(address); });
		if (other) {
			EXPECT_EQ(*other, EACCES) << "another user reached " << address;
		}
	}
	EXPECT_FALSE(exists(address));
	EXPECT_FALSE(exists(dir));
	// Skipping comes last, so that the mode, ownership and removal are still checked without root.
	if (!other)
		GTEST_SKIP() << "not root: cannot try the socket as another user";
}

TEST(SimBinding, StaleSocketFileIsReplacedButALiveOneIsNot)
{
	const std::string path = vorn_test::unique_tmp_path("vorn_simsock_");
	vorn_sim::options o;
	o.ctrl_path = path;
	// A daemon that died without cleaning up leaves its socket file behind.
	const int dead = socket(AF_UNIX, SOCK_DGRAM, 0);
	// Cleared first because copy() adds no terminator. Copying at most one byte less than the
	// array then leaves a NUL at the end.
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	path.copy(a.sun_path, sizeof a.sun_path - 1);
	ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
	// Closing a Unix socket does not remove its file, which leaves a name that nobody serves.
	close(dead);
	ASSERT_TRUE(exists(path));
	vorn_sim::simulator sim(o);
	sim.start();
	raw_client c(path);
	EXPECT_EQ(c.ask("ECHO alive"), "alive");
	// The refusal comes from the constructor, before any start(). It has to tell a served socket
	// from the dead one that was replaced above.
	EXPECT_THROW(vorn_sim::simulator second(o), std::runtime_error);
	// The failed attempt must not have removed or taken over the first simulator's socket file.
	EXPECT_EQ(c.ask("ECHO still"), "still");
}

TEST(SimBinding, AbstractNameLongerThanClientsCanReachIsRefused)
{
	vorn_sim::options o;
	o.ctrl_path = "@abstract:" + std::string(107, 'x');
	// One character more than the 106 of the long_abstract case, which connects. The limit is
	// enforced in the constructor, before a client could try the name.
	EXPECT_THROW(vorn_sim::simulator sim(o), std::runtime_error);
}

// --- answers ---

class SimAnswers : public testing::Test {
protected:
	// The client is built before this body runs, so serving starts after it has taken the address.
	// sim must stay declared first for the same reason.
	SimAnswers() { sim.start(); }
	vorn_sim::simulator sim;
	raw_client client{sim.address()};
};

// Every command text the library sends, as the library formats it.
const char *const every_command[] = {
	"set_enrollee_bh wl1.1 01",
	"set_bss_role 02:76:6e:10:00:01 01",
	"trigger_wps wl1 PBC",
	"ap_selection_bh_steer agent2 02:76:6e:10:03:01",
	"SELECT BEST AP",
	"SET rssith -70",
	"SET CH_Utilth 60 70 80",
	"SET CH_Utilth 0 100 0",
	"MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:11:01:01",
	"BHSTEER agent3 02:76:6e:10:03:01",
	"STEER_EN_DIS 1",
	"CONFIG_RENEW",
	"renew",
	"dhcp_ctl",
	"read_bh_config",
	"force_ch_switch self 5g 149 128",
	"set_txpower_percentage self 2g 80",
	"SET user_preferred_channel 36",
	"get_de_stats all",
	"CH_SCAN 5g",
	"CH_PLAN_R2 5g",
	"bh_priority 2 1 2",
	"bh_priority 3 0 3 1",
	"GET role",
	"CONN_STATUS",
	"BH_CONN_STATUS",
	"BH_CONN_TYPE",
	"get_client_DB 1 200",
	"GET_BH_if_AP",
	"GET_FH_if_AP",
	"off_ch_scan_req 36 40 ",
	"get_ch_scan_noise 36 ",
	"off_ch_scan_result wl1",
	"tx_higher_layer_data 02:76:6e:00:01:00 7 3 abc",
	"get_de_dump ",
	"get_ch_plan_score_dump ",
	"get_ch_scan_stats_dump ",
	"dump_topology_v1 1 ",
};

TEST(SimAnswersAll, EveryCommandGetsOneAnswerThatIsNoEvent)
{
	// As an agent every command has something to act on (the controller
	// has no backhaul for SELECT BEST AP).
	vorn_sim::options o;
	o.role = "agent";
	vorn_sim::simulator sim(o);
	sim.start();
	raw_client client(sim.address());
	const std::string dump = vorn_test::unique_tmp_path("vorn_simdump_");
	// A copy, because the path may be appended to it. The order of the table matters:
	// off_ch_scan_result comes after the scan requests, as it is refused when none was made.
	for (std::string cmd : every_command) {
		// Picks the dump commands, which end in a space where the path belongs. off_ch_scan_req
		// ends in a space too but has no "dump" in it, so it is sent as it stands.
		if (cmd.back() == ' ' && cmd.find("dump") != std::string::npos)
			cmd += dump;
		auto a = client.ask(cmd);
		ASSERT_TRUE(a) << cmd;
		ASSERT_FALSE(a->empty()) << cmd;
		// Events begin with "<", as in "<3>WPS-PBC-ACTIVE", so an answer starting that way could
		// not be told from one.
		EXPECT_NE((*a)[0], '<') << cmd;
		EXPECT_NE(a->rfind("FAIL", 0), 0u) << cmd << " -> " << *a;
	}
	// A second answer to any command would still be waiting here, since each ask takes one.
	EXPECT_FALSE(client.recv(50ms)) << "one answer per command";
	EXPECT_TRUE(client.events().empty()) << "events go to attached clients only";
	unlink(dump.c_str());
}

TEST_F(SimAnswers, BadCommandsGetAClearFailure)
{
	// The commands are std::string so that the empty one and the one starting with a NUL are sent
	// as written. No row makes a successful scan request, which the "no scan requested" row
	// depends on.
	const struct {
		std::string cmd;
		std::string answer;
	} cases[] = {
		{"bogus", "FAIL unknown command\n"},
		{"", "FAIL unknown command\n"},
		{std::string("\0\xff\x01", 3), "FAIL unknown command\n"},
		{"<3>looks like an event", "FAIL unknown command\n"},
		{"SET nothing 1", "FAIL unknown setting\n"},
		{"GET nothing", "FAIL unknown query\n"},
		{"SELECT WORST AP", "FAIL unknown command\n"},
		{"set_bss_role zz:76:6e:10:00:01 01", "FAIL bad MAC address\n"},
		{"set_bss_role 02:76:6e:10:00:01 7", "FAIL role must be 00..03\n"},
		{"set_bss_role 02:76:6e:10:00:01", "FAIL expects 2 arguments\n"},
		{"set_enrollee_bh wl1 0g", "FAIL value must be two hex digits\n"},
		{"trigger_wps wl9 PBC", "FAIL unknown interface\n"},
		{"trigger_wps wl1 PIN", "FAIL only PBC is supported\n"},
		{"MANDATE_STEER 02:c1:1e:00:00:99 02:76:6e:11:01:01", "FAIL unknown client\n"},
		{"MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:11:03:01", "FAIL unknown fronthaul BSS\n"},
		{"BHSTEER controller 02:76:6e:11:03:01", "FAIL unknown agent\n"},
		{"SET rssith 5", "FAIL rssith: 5 is not a value from -128 to 0\n"},
		{"SET rssith 1", "FAIL rssith: 1 is not a value from -128 to 0\n"},
		{"SET rssith", "FAIL rssith expects one value from -128 to 0, got 0 values\n"},
		{"SET CH_Utilth 60 70", "FAIL CH_Utilth expects three percentages (2g 5g 6g), got 2 values\n"},
		{"SET CH_Utilth 60 70 80 90", "FAIL CH_Utilth expects three percentages (2g 5g 6g), got 4 values\n"},
		{"SET CH_Utilth 70 80 101", "FAIL CH_Utilth: the 6g threshold 101 is not a percentage from 0 to 100\n"},
		{"SET CH_Utilth 70 -1 80", "FAIL CH_Utilth: the 5g threshold -1 is not a percentage from 0 to 100\n"},
		{"STEER_EN_DIS yes", "FAIL expects 0 or 1\n"},
		{"force_ch_switch self 2g 36 81", "FAIL channel not in band\n"},
		{"force_ch_switch self 7g 36 81", "FAIL band must be 2g, 5g or 6g\n"},
		{"set_txpower_percentage self 5g 0", "FAIL percentage must be 1..100\n"},
		{"bh_priority 3 1 2", "FAIL expects a count of 2 or 3 and that many priorities\n"},
		{"bh_priority 2 1 4", "FAIL priorities must be 0..3\n"},
		{"CONN_STATUS now", "FAIL expects 0 arguments\n"},
		{"get_client_DB 0 200", "FAIL expects a first record (from 1) and a count (0..200)\n"},
		{"off_ch_scan_result wl1", "FAIL no scan requested\n"},
		{"off_ch_scan_req ", "FAIL expects at least one argument\n"},
		{"tx_higher_layer_data a b 5 abc", "FAIL payload length does not match\n"},
		{"tx_higher_layer_data a b", "FAIL expects two fields, a length and the payload\n"},
		{"get_de_dump ", "FAIL no dump path\n"},
		{"dump_topology_v1 2 /tmp/x", "FAIL expects 1 and a dump path\n"},
		{"ECHO <3>x", "FAIL a token may not begin with <\n"},
	};
	// Answers are compared whole, newline included. The command is shown in hex because some of
	// them hold unprintable bytes.
	for (const auto &c : cases)
		EXPECT_EQ(client.ask(c.cmd), c.answer) << hex(c.cmd);
}

TEST_F(SimAnswers, EchoAnswersTheTokenVerbatim)
{
	// Just the one space after ECHO is taken as a separator; the double space and the one at the
	// end belong to the token.
	EXPECT_EQ(client.ask("ECHO a token with  spaces "), "a token with  spaces ");
	// Ten bytes are sent: five for "ECHO " and five for the token, whose NUL and newline must both
	// come back.
	EXPECT_EQ(client.ask(std::string("ECHO \0bin\n", 10)), std::string("\0bin\n", 5));
	EXPECT_EQ(client.ask("ECHO"), "") << "an empty token gives an empty answer";
	// Far more than the 4096 bytes that library_ask has room for, so the raw client is used to see
	// the answer uncut.
	EXPECT_EQ(client.ask("ECHO " + std::string(60000, 'z')), std::string(60000, 'z'));
}

TEST_F(SimAnswers, FixedCommandsThroughTheLibrary)
{
	auto c = open_ctrl(sim);
	ASSERT_NE(c, nullptr);
	const uint8_t bss[6] = {0x02, 0x76, 0x6e, 0x10, 0x00, 0x01};
	// No device of the mesh has this address, so the command is well formed and is refused for its
	// target.
	const uint8_t nobss[6] = {0x02, 0x76, 0x6e, 0x7f, 0x00, 0x01};
	EXPECT_EQ(vorn_interface_set_bss_role(c.get(), bss, 3), 0);
	EXPECT_EQ(vorn_interface_set_bss_role(c.get(), nobss, 3), VORN_FAILED) << "acknowledged: FAIL is -1";
	// 10 is sent as the hex digits 0a, which the stored value at the end confirms.
	EXPECT_EQ(vorn_interface_set_enrollee_bh_info(c.get(), "wl1.1", 10), 0);
	EXPECT_EQ(vorn_interface_trigger_map_wps(c.get(), "wl1"), 0);
	EXPECT_EQ(vorn_interface_trigger_map_wps(c.get(), "nosuch"), VORN_FAILED);
	EXPECT_EQ(vorn_interface_trigger_bh_steer(c.get(), "agent2", "02:76:6e:10:03:01"), 0);
	// The simulator is a controller here and has no backhaul to move, so this 0 does not show that
	// anything was steered.
	EXPECT_EQ(vorn_interface_select_best_ap(c.get()), 0);
	EXPECT_EQ(vorn_interface_set_rssi_thresh(c.get(), "-70"), 0);
	EXPECT_EQ(vorn_interface_set_ChUtil_thresh(c.get(), "1", "2", "3"), 0);
	EXPECT_EQ(vorn_interface_mandate_steer(c.get(), "02:c1:1e:00:00:01", "02:76:6e:11:01:01"), 0);
	EXPECT_EQ(vorn_interface_bh_steer(c.get(), "agent3", "02:76:6e:10:03:01"), 0);
	EXPECT_EQ(vorn_interface_Set_Steer(c.get(), "0"), 0);
	EXPECT_EQ(vorn_interface_config_renew(c.get()), 0);
	EXPECT_EQ(vorn_interface_set_renew(c.get()), 0);
	EXPECT_EQ(vorn_interface_set_dhcp_ctl(c.get()), 0);
	EXPECT_EQ(vorn_interface_read_bh_config(c.get()), 0);
	EXPECT_EQ(vorn_interface_forceChSwitch(c.get(), "self", "5g", "149", "128"), 0);
	EXPECT_EQ(vorn_interface_set_txpower_percentage(c.get(), "self", "5g", "40"), 0);
	EXPECT_EQ(vorn_interface_user_preferred_channel(c.get(), "149"), 0);
	EXPECT_EQ(vorn_interface_trigger_de_dump(c.get(), "all"), 0);
	// The return value is the length of the answer: "OK scan started" has 15 characters, and the
	// newline makes 16.
	EXPECT_EQ(vorn_interface_trigger_ch_scan(c.get(), "5g"), 16) << "\"OK scan started\\n\"";
	EXPECT_EQ(vorn_interface_trigger_ch_plan_R2(c.get(), "5g"), 16) << "\"OK plan started\\n\"";

	// A copy taken after the last command. It shows that the arguments, passed as text, arrived
	// with the right values and in the right order.
	const vorn_sim::mesh_state m = sim.mesh();
	EXPECT_EQ(m.settings.rssi_thresh, -70);
	EXPECT_EQ(m.settings.chutil_thresh, (std::array<int, 3>{1, 2, 3}));
	EXPECT_FALSE(m.settings.steering);
	EXPECT_EQ(m.settings.preferred_channel, 149);
	EXPECT_EQ(m.settings.enrollee_bh, "wl1.1");
	EXPECT_EQ(m.settings.enrollee_value, 0x0a);
}

// --- events ---

class SimEvents : public testing::Test {
protected:
	SimEvents() { sim.start(); }
	vorn_sim::simulator sim;
	// Sends the commands that cause events but never attaches, so it also shows that an unattached
	// client gets none.
	raw_client commander{sim.address()};
};

TEST_F(SimEvents, AttachedConnectionGetsEventsUntilDetach)
{
	auto mon = open_ctrl(sim);
	ASSERT_NE(mon, nullptr);
	ASSERT_EQ(vorn_interface_ctrl_attach(mon.get()), 0);
	// Counted twice, the client would get each event twice, and one DETACH would not be enough to
	// stop them.
	EXPECT_EQ(vorn_interface_ctrl_attach(mon.get()), 0) << "a second ATTACH keeps one registration";
	EXPECT_EQ(sim.attached_clients(), 1u);

	ASSERT_EQ(commander.ask("trigger_wps wl1 PBC"), "OK\n");
	char buf[256];
	size_t len = sizeof buf;
	pollfd p{vorn_interface_ctrl_get_fd(mon.get()), POLLIN, 0};
	// Waits up to two seconds for the event, so the receive that follows has something to read.
	ASSERT_EQ(poll(&p, 1, 2000), 1);
	ASSERT_EQ(vorn_interface_ctrl_recv(mon.get(), buf, &len), 0);
	EXPECT_EQ(std::string(buf, len), "<3>WPS-PBC-ACTIVE wl1");
	EXPECT_TRUE(commander.events().empty()) << "the unattached sender got none";

	ASSERT_EQ(vorn_interface_ctrl_detach(mon.get()), 0);
	EXPECT_EQ(sim.attached_clients(), 0u);
	ASSERT_EQ(commander.ask("trigger_wps wl1 PBC"), "OK\n");
	// The simulator has dealt with the trigger before it answers this, so an event for the
	// detached client would already be queued. That makes the check below valid without a sleep.
	ASSERT_EQ(commander.ask("ECHO sync"), "sync");
	EXPECT_EQ(vorn_interface_ctrl_pending(mon.get()), 0);
}

TEST_F(SimEvents, CommandsEmitTheirEvents)
{
	raw_client mon(sim.address());
	ASSERT_EQ(mon.ask("ATTACH"), "OK\n");
	// The rows run in order on one mesh, and the events name the old place as well as the new.
	// Agent1 still hangs on Ethernet when it is steered, so its event says "ethernet" where
	// agent3's gives a BSS address.
	const struct {
		const char *cmd;
		const char *event;
	} cases[] = {
		{"trigger_wps wl2 PBC", "<3>WPS-PBC-ACTIVE wl2"},
		{"MANDATE_STEER 02:c1:1e:00:00:01 02:76:6e:11:01:01",
			"<3>CLIENT-STEERED 02:c1:1e:00:00:01 02:76:6e:10:00:01 02:76:6e:11:01:01"},
		{"BHSTEER agent3 02:76:6e:10:03:01", "<3>BH-STEERED 02:76:6e:00:03:00 02:76:6e:11:03:01 02:76:6e:10:03:01"},
		{"ap_selection_bh_steer 02:76:6e:00:01:00 02:76:6e:10:03:01",
			"<3>BH-STEERED 02:76:6e:00:01:00 ethernet 02:76:6e:10:03:01"},
		{"force_ch_switch agent1 2g 11 81", "<3>CHANNEL-SWITCHED 02:76:6e:00:01:00 2g 11"},
		{"set_bss_role 02:76:6e:10:00:01 03", "<3>BSS-ROLE 02:76:6e:10:00:01 03"},
		{"CONFIG_RENEW", "<3>CONFIG-RENEW controller"},
		{"CH_SCAN 5g 36", "<3>CH-SCAN-DONE 5g 36"},
		{"CH_PLAN_R2 all", "<3>CH-PLAN-DONE all"},
	};
	for (const auto &c : cases) {
		// Checks merely that there is an answer, as its text differs between commands: CH_SCAN
		// says "OK scan started", others plain "OK".
		ASSERT_NE(commander.ask(c.cmd), std::nullopt) << c.cmd;
		// Takes one event per command. A surplus event would be read in the next row and fail
		// there.
		EXPECT_EQ(mon.next_event(), c.event) << c.cmd;
	}
	ASSERT_EQ(commander.ask("MANDATE_STEER 02:c1:1e:00:00:99 02:76:6e:11:01:01"), "FAIL unknown client\n");
	// Waits 100 ms for an event that must not come. It would also catch one left over from the
	// last row.
	EXPECT_EQ(mon.next_event(100ms), std::nullopt) << "a refused change emits nothing";
}

TEST_F(SimEvents, ClientThatWentAwayIsDroppedAndOthersStillServed)
{
	raw_client removed(sim.address()), closed(sim.address()), live(sim.address());
	for (raw_client *c : {&removed, &closed, &live})
		ASSERT_EQ(c->ask("ATTACH"), "OK\n");
	// Still three: the count before anyone leaves, for comparison with the 1 below.
	EXPECT_EQ(sim.attached_clients(), 3u);
	removed.close_socket(true); // its file is gone: ENOENT
	closed.close_socket(false); // its file stays but nobody reads: ECONNREFUSED

	// A closed client sends no DETACH, so the simulator learns of its absence when sending this
	// event fails.
	ASSERT_EQ(commander.ask("trigger_wps wl1 PBC"), "OK\n");
	EXPECT_EQ(live.next_event(), "<3>WPS-PBC-ACTIVE wl1");
	// Read after the live client has its event. Both kinds of failure must drop the registration,
	// and neither may stop delivery to the others.
	EXPECT_EQ(sim.attached_clients(), 1u);
	ASSERT_EQ(commander.ask("trigger_wps wl0 PBC"), "OK\n");
	EXPECT_EQ(live.next_event(), "<3>WPS-PBC-ACTIVE wl0");
	EXPECT_EQ(commander.ask("ECHO fine"), "fine");
}

TEST_F(SimEvents, ExchangeOnAnAttachedConnectionSkipsQueuedEvents)
{
	auto mon = open_ctrl(sim);
	ASSERT_NE(mon, nullptr);
	ASSERT_EQ(vorn_interface_ctrl_attach(mon.get()), 0);
	// Sent from the other connection, so that events are queued on mon before it makes its own
	// exchange.
	ASSERT_EQ(commander.ask("SIM burst 8"), "OK\n");
	// The exchange skips whatever events are queued and takes the answer.
	EXPECT_EQ(library_ask(mon.get(), "ECHO after-burst"), "after-burst");
	// A second exchange shows that the first took its own answer: one left behind would be read
	// here in place of the role byte, 1 for controller.
	EXPECT_EQ(library_ask(mon.get(), "GET role"), std::string(1, '\x01'));
}

} // namespace
