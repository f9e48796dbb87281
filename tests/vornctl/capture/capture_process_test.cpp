// vornctl capture between clients and vornd-sim: every datagram passes
// through unchanged and is recorded once, with its direction and client.
#include "vornctl_support.h"

#include "capture_process.h"
#include "scripted_session.h"
#include "pcapng_file.h"
#include "socket_address.h"

#include "vorn_interface.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorn_test {
namespace {

using namespace std::chrono_literals;
using vorn_sim::parse_pcapng;
using vorn_sim::pcapng_file;
using vorn_sim::pcapng_interface;
using vorn_sim::pcapng_packet;

// The datagrams of the file, with each interface's client.
std::vector<datagram> recorded(const pcapng_file &f)
{
	std::vector<datagram> out;
	for (const pcapng_packet &p : f.packets) {
		const std::string &name = f.interfaces.at(p.interface).name;
		out.push_back({name.substr(0, name.find(" <-> ")), p.flags & 3, p.data});
	}
	return out;
}

class Capture : public ::testing::Test {
protected:
	std::string file_ = unique_tmp_path("capture_") + ".pcapng";
	sim_process sim_;
	~Capture() override { unlink(file_.c_str()); }
};

TEST_F(Capture, RecordsEveryDatagramOfTwoClientsInOrderWithDirectionAndClient)
{
	capture_process relay(sim_.path(), {"-w", file_});
	std::vector<std::string> clients;
	const std::vector<datagram> sent = scripted_session(relay.path(), unique_tmp_path("capture_dump_"), &clients);
	const finished end = relay.stop(SIGTERM);
	EXPECT_EQ(end.exit_code, 0) << end.err;
	EXPECT_NE(end.out.find("34 datagrams (16 commands, 16 answers, 2 events) from 2 clients"), std::string::npos)
		<< end.out;

	const pcapng_file f = parse_pcapng(read_file(file_));
	ASSERT_EQ(f.interfaces.size(), 2u);
	for (const pcapng_interface &i : f.interfaces) {
		EXPECT_EQ(i.linktype, 147);
		EXPECT_EQ(i.tsresol, 9);
		EXPECT_NE(i.name.find(" <-> " + sim_.path()), std::string::npos) << i.name;
	}
	const std::vector<datagram> got = recorded(f);
	EXPECT_EQ(got.size(), sent.size());
	for (const std::string &c : clients)
		EXPECT_EQ(of_client(got, c), of_client(sent, c)) << c;
	for (std::size_t i = 1; i < f.packets.size(); i++)
		EXPECT_LE(f.packets[i - 1].timestamp, f.packets[i].timestamp);
}

constexpr char tshark[] = "/usr/bin/tshark";

std::string from_hex(const std::string &hex)
{
	std::string out;
	for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
		out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
	return out;
}

// Every frame of file as tshark with the dissector decodes it (-T json -x),
// none of them malformed.
nlohmann::json read_with_tshark(const std::string &file)
{
	const finished read = run({tshark, "-X", "lua_script:" VORN_SOURCE_DIR "/share/wireshark/vorn.lua", "-r", file,
				   "-T", "json", "-x"});
	EXPECT_EQ(read.exit_code, 0) << read.err;
	EXPECT_EQ(read.out.find("_ws.malformed"), std::string::npos);
	EXPECT_EQ(read.err.find("Lua"), std::string::npos) << read.err;
	return nlohmann::json::parse(read.out, nullptr, false);
}

// Debian's tshark with share/wireshark/vorn.lua reads the capture of the
// scripted session: every datagram as it was sent, each labelled and
// paired, the known answers and the events decoded, nothing malformed.
TEST_F(Capture, TsharkWithTheDissectorReadsEveryDatagramLabelledAndPaired)
{
	if (access(tshark, X_OK) != 0)
		GTEST_SKIP() << "no " << tshark << " (Debian's package tshark; scripts/install-deps tshark)";
	capture_process relay(sim_.path(), {"-w", file_});
	std::vector<std::string> clients;
	const std::vector<datagram> sent = scripted_session(relay.path(), unique_tmp_path("capture_dump_"), &clients);
	relay.stop(SIGTERM);
	const nlohmann::json frames = read_with_tshark(file_);
	ASSERT_EQ(frames.size(), sent.size());

	std::vector<datagram> got;
	std::map<std::string, std::pair<std::string, std::string>> last_command; // client: frame, word
	std::set<std::string> decoded;
	for (const nlohmann::json &frame : frames) {
		const nlohmann::json &l = frame["_source"]["layers"];
		const nlohmann::json &v = l["vorn"];
		const std::string client = v.value("vorn.client", "");
		const std::string number = l["frame"]["frame.number"];
		const std::string bytes = from_hex(l["frame_raw"][0]);
		const bool out = l["frame"]["frame.packet_flags_tree"]["frame.packet_flags_direction"] == "0x00000002";
		got.push_back({client, out ? outbound : inbound, bytes});
		const std::string kind = out ? "1" : !bytes.empty() && bytes[0] == '<' ? "3" : "2";
		EXPECT_EQ(v.value("vorn.kind", ""), kind) << number;
		if (kind == "1") {
			last_command[client] = {number, v.value("vorn.command", "")};
		} else if (kind == "2") {
			EXPECT_EQ(v.value("vorn.request_in", ""), last_command[client].first) << number;
			EXPECT_EQ(v.value("vorn.answer_to", ""), last_command[client].second) << number;
			EXPECT_GE(std::stod(v.value("vorn.latency", "-1")), 0.0) << number;
		}
		for (const char *field : {"vorn.role", "vorn.agents", "vorn.bh_status", "vorn.client_records",
					  "vorn.event.name"})
			if (v.contains(field))
				decoded.insert(field + std::string("=") + v[field].get<std::string>());
	}
	for (const std::string &c : clients)
		EXPECT_EQ(of_client(got, c), of_client(sent, c)) << c;
	const std::set<std::string> expected = {"vorn.role=1", "vorn.agents=3", "vorn.bh_status=2",
						"vorn.client_records=6", "vorn.event.name=CLIENT-STEERED",
						"vorn.event.name=CH-SCAN-DONE"};
	EXPECT_EQ(decoded, expected);
	EXPECT_EQ(last_command[clients[1]].second, "tx_higher_layer_data");
}

// The relay's sockets, its private directory and the listening socket are
// gone however it is ended, and the file it wrote is whole.
TEST_F(Capture, EndsCleanlyOnEachStopSignal)
{
	for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
		SCOPED_TRACE(strsignal(sig));
		capture_process relay(sim_.path(), {"-w", file_});
		std::vector<datagram> log;
		{
			recording_client c(relay.path(), log);
			c.ask("GET role");
		}
		recording_client left_open(relay.path(), log);
		left_open.ask("CONN_STATUS");
		const std::set<std::string> files = relay.socket_files();
		ASSERT_EQ(files.size(), 3u); // the listening socket, one per client
		std::string dir;
		for (const std::string &f : files)
			if (f != relay.path())
				dir = f.substr(0, f.rfind('/'));
		struct stat st{};
		ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
		EXPECT_EQ(st.st_mode & 0777, 0700u);
		EXPECT_EQ(dir.rfind("/tmp/vornctl-capture.", 0), 0u) << dir;

		const finished end = relay.stop(sig);
		EXPECT_EQ(end.exit_code, 0) << end.err;
		for (const std::string &f : files)
			EXPECT_FALSE(file_exists(f)) << f;
		EXPECT_FALSE(file_exists(dir));
		EXPECT_EQ(parse_pcapng(read_file(file_)).packets.size(), 4u);
	}
}

// A socket of the test's own, bound at a path: a client that is not the
// library, as socat would be.
struct raw_client {
	std::string path = unique_tmp_path("capture_raw_");
	int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);

	explicit raw_client(const std::string &relay)
	{
		const sockaddr_un own = socket_address(path), to = socket_address(relay);
		EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr *>(&own), sizeof own), 0);
		EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
	}
	~raw_client()
	{
		close(fd);
		unlink(path.c_str());
	}
	std::string receive(int ms = 10000)
	{
		pollfd p{fd, POLLIN, 0};
		if (poll(&p, 1, ms) != 1)
			return "(nothing)";
		static char buf[70000];
		const ssize_t n = recv(fd, buf, sizeof buf, 0);
		return n < 0 ? "(error)" : std::string(buf, static_cast<std::size_t>(n));
	}
};

// A daemon that reads nothing fills its queue; the relay then stops reading
// its own, so the client's sends fail with EAGAIN as they would at the
// daemon. Once the daemon reads again, every command is answered in order.
TEST_F(Capture, AFullDaemonQueueIsAFullQueueForTheClient)
{
	sim_process stalled({"--stall-ms", "-1"});
	capture_process relay(stalled.path(), {"-w", file_});
	raw_client c(relay.path());
	int sent = 0;
	for (; sent < 100000; sent++) {
		const std::string text = "ECHO " + std::to_string(sent);
		if (send(c.fd, text.data(), text.size(), MSG_DONTWAIT) < 0)
			break;
	}
	EXPECT_EQ(errno, EAGAIN);
	ASSERT_LT(sent, 100000);
	kill(stalled.pid(), SIGUSR1);
	for (int i = 0; i < sent; i++)
		ASSERT_EQ(c.receive(), std::to_string(i));
	relay.stop(SIGTERM);
	// The commands went in before the daemon read again: each way in order.
	const std::vector<datagram> got = of_client(recorded(parse_pcapng(read_file(file_))), c.path);
	std::vector<std::string> commands, answers;
	for (const datagram &d : got)
		(d.dir == outbound ? commands : answers).push_back(d.bytes);
	ASSERT_EQ(commands.size(), static_cast<std::size_t>(sent));
	ASSERT_EQ(answers.size(), static_cast<std::size_t>(sent));
	for (int i = 0; i < sent; i++) {
		EXPECT_EQ(commands[i], "ECHO " + std::to_string(i));
		EXPECT_EQ(answers[i], std::to_string(i));
	}
	if (access(tshark, X_OK) == 0) {
		const nlohmann::json frames = read_with_tshark(file_);
		ASSERT_EQ(frames.size(), got.size());
		// The last answer is to the last command, which waited behind the others.
		const nlohmann::json &last = frames.back()["_source"]["layers"];
		EXPECT_EQ(last["vorn"]["vorn.kind"], "2");
		EXPECT_EQ(frames[std::stoi(last["vorn"]["vorn.request_in"].get<std::string>()) - 1]["_source"]["layers"]
			  ["vorn"]["vorn.text"], "ECHO " + std::to_string(sent - 1));
	}
}

// Empty and 64 KiB datagrams pass whole; a longer one is cut to 64 KiB
// and recorded with its length.
TEST_F(Capture, CarriesEmptyAnd64KiBDatagramsAndMarksLongerOnesCut)
{
	capture_process relay(sim_.path(), {"-w", file_});
	raw_client c(relay.path());
	const std::string big = "ECHO " + std::string(65536 - 5, 'x');
	struct probe {
		std::string sent, answer;
	};
	const std::vector<probe> cases = {
		{"", "FAIL unknown command\n"},
		{"ECHO ", ""},
		{big, big.substr(5)},
	};
	for (const probe &p : cases) {
		ASSERT_EQ(send(c.fd, p.sent.data(), p.sent.size(), 0), static_cast<ssize_t>(p.sent.size()));
		EXPECT_EQ(c.receive(), p.answer);
	}
	const std::string too_big = big + "yz";
	ASSERT_EQ(send(c.fd, too_big.data(), too_big.size(), 0), static_cast<ssize_t>(too_big.size()));
	EXPECT_EQ(c.receive(), big.substr(5));
	relay.stop(SIGTERM);
	const pcapng_file f = parse_pcapng(read_file(file_));
	ASSERT_EQ(f.packets.size(), 8u);
	for (std::size_t i = 0; i < cases.size(); i++) {
		EXPECT_EQ(f.packets[2 * i].data, cases[i].sent);
		EXPECT_EQ(f.packets[2 * i + 1].data, cases[i].answer);
		EXPECT_EQ(f.packets[2 * i].orig_len, cases[i].sent.size());
	}
	EXPECT_EQ(f.packets[6].data, big);
	EXPECT_EQ(f.packets[6].orig_len, too_big.size());
}

// A client whose socket file is deleted while its answer is on the way
// loses its link, and the relay carries on for the others.
TEST_F(Capture, DropsAClientThatVanishesMidExchange)
{
	sim_process late({"--delay-ms", "300"});
	capture_process relay(late.path(), {"-w", file_});
	std::set<std::string> before;
	{
		raw_client gone(relay.path());
		ASSERT_EQ(send(gone.fd, "GET role", 8, 0), 8);
		while (relay.socket_files().size() < 2)
			std::this_thread::sleep_for(5ms);
		before = relay.socket_files();
	} // closed and removed before the answer comes
	std::vector<datagram> log;
	recording_client other(relay.path(), log);
	EXPECT_EQ(other.ask("GET role"), std::string(1, '\x01'));
	const std::set<std::string> after = relay.socket_files();
	EXPECT_EQ(after.size(), 2u); // the listening socket and the other client's
	for (const std::string &f : before)
		EXPECT_TRUE(f == relay.path() || after.count(f) == 0) << f;
	const finished end = relay.stop(SIGTERM);
	EXPECT_NE(end.out.find("1 undelivered"), std::string::npos) << end.out;
}

// A client that goes away while the relay holds its command for a full
// daemon queue (an event for it shows it gone) loses that command, and the
// relay goes on reading its own socket for the others.
TEST_F(Capture, AClientGoneWhileItsCommandIsHeldLeavesTheOthersServed)
{
	sim_process sim({"--events-every-ms", "20"});
	capture_process relay(sim.path(), {"-w", file_});
	std::set<std::string> link;
	{
		raw_client gone(relay.path());
		for (const std::string text : {"ATTACH", "SIM stall -1"}) { // timed events still go out
			ASSERT_EQ(send(gone.fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
			std::string answer;
			while ((answer = gone.receive())[0] == '<') {
			}
			ASSERT_EQ(answer, "OK\n") << text;
		}
		for (int sent = 0; !relay.holding();) {
			ASSERT_LT(sent, 100000);
			sent += send(gone.fd, "ECHO x", 6, MSG_DONTWAIT) == 6; // refused while the relay's queue is full too
		}
		link = relay.socket_files();
		link.erase(relay.path());
		ASSERT_EQ(link.size(), 1u);
	} // closed and removed
	while (relay.socket_files().count(*link.begin()) > 0) // dropped at the next event
		std::this_thread::sleep_for(5ms);
	kill(sim.pid(), SIGUSR1);
	std::vector<datagram> log;
	recording_client other(relay.path(), log);
	EXPECT_EQ(other.ask("GET role"), std::string(1, '\x01'));
	const finished end = relay.stop(SIGTERM);
	EXPECT_EQ(end.exit_code, 0) << end.err;
	EXPECT_EQ(end.out.find("; 0 undelivered"), std::string::npos) << end.out;
}

// A daemon restarted at the same path is reached again by the same clients.
TEST_F(Capture, CarriesOnWhenTheDaemonRestartsUnderIt)
{
	auto first = std::make_unique<sim_process>();
	const std::string path = first->path();
	capture_process relay(path, {"-w", file_});
	std::vector<datagram> log;
	recording_client c(relay.path(), log);
	EXPECT_EQ(c.ask("SET rssith -70"), "OK\n");
	first->end(SIGKILL);
	sim_process second({}, path);
	EXPECT_EQ(c.ask("GET role"), std::string(1, '\x01'));
	first.reset();
}

TEST_F(Capture, RedactsTheArgumentsOfTheNamedCommands)
{
	capture_process relay(sim_.path(), {"-w", file_, "--redact", "SET,set_enrollee_bh"});
	std::vector<datagram> log;
	recording_client c(relay.path(), log);
	c.ask("set_enrollee_bh secret-backhaul 07");
	c.ask("SET rssith -70");
	c.ask("set_bss_role 02:76:6e:10:00:01 01");
	relay.stop(SIGTERM);
	const pcapng_file f = parse_pcapng(read_file(file_));
	ASSERT_EQ(f.packets.size(), 6u);
	EXPECT_EQ(f.packets[0].data, "set_enrollee_bh [redacted]");
	EXPECT_EQ(f.packets[0].orig_len, f.packets[0].data.size());
	EXPECT_EQ(f.packets[1].data, "OK\n");
	EXPECT_EQ(f.packets[2].data, "SET [redacted]");
	EXPECT_EQ(f.packets[4].data, "set_bss_role 02:76:6e:10:00:01 01");
	EXPECT_EQ(read_file(file_).find("secret"), std::string::npos);
}

// -w - writes the capture on standard output, the summary on standard error;
// without -w, each datagram is a line, its bytes escaped (--json: an object).
TEST_F(Capture, WritesToStandardOutputOrPrintsEscapedLines)
{
	{
		capture_process relay(sim_.path(), {"-w", "-", "--count", "2"});
		std::vector<datagram> log;
		recording_client c(relay.path(), log);
		c.ask("GET role");
		const finished end = relay.stop(SIGTERM);
		EXPECT_EQ(end.exit_code, 0) << end.err;
		EXPECT_EQ(recorded(parse_pcapng(end.out)), log);
		EXPECT_NE(end.err.find("2 datagrams"), std::string::npos) << end.err;
	}
	capture_process relay(sim_.path(), {});
	std::vector<datagram> log;
	recording_client c(relay.path(), log);
	c.ask("ECHO \x1b[2J");
	const finished end = relay.stop(SIGTERM);
	EXPECT_NE(end.out.find(c.path() + " > ECHO \\x1b[2J\n"), std::string::npos) << end.out;
	EXPECT_NE(end.out.find(c.path() + " < \\x1b[2J\n"), std::string::npos) << end.out;
	EXPECT_EQ(end.out.find('\x1b'), std::string::npos);

	capture_process as_json(sim_.path(), {"-n", "2"}, {"--json"});
	recording_client j(as_json.path(), log);
	j.ask("ATTACH");
	const finished lines = as_json.stop(SIGTERM); // after -n 2 it has ended on its own
	EXPECT_EQ(lines.exit_code, 0) << lines.err;
	const std::vector<nlohmann::json> docs = json_lines(lines.out);
	ASSERT_EQ(docs.size(), 3u) << lines.out;
	EXPECT_EQ(docs[0]["kind"], "command");
	EXPECT_EQ(docs[0]["bytes"], "ATTACH");
	EXPECT_EQ(docs[1]["kind"], "answer");
	EXPECT_EQ(docs[1]["bytes"], "OK\\n");
	EXPECT_EQ(docs[1]["client"], j.path());
	EXPECT_EQ(docs[2]["datagrams"], 2);
}

// --count N ends the capture at its Nth datagram, even within a burst.
TEST_F(Capture, StopsAtTheCountedDatagram)
{
	sim_process stalled({"--stall-ms", "-1"});
	capture_process relay(stalled.path(), {"-w", file_, "-n", "3"});
	raw_client c(relay.path());
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(send(c.fd, "GET role", 8, 0), 8);
	const finished end = relay.stop(0); // it ends on its own
	EXPECT_EQ(end.exit_code, 0) << end.err;
	EXPECT_EQ(parse_pcapng(read_file(file_)).packets.size(), 3u);
	EXPECT_FALSE(file_exists(relay.path()));
}

// 8 clients at once, 10 000 exchanges each: every answer reaches the
// client that asked, and the file holds every datagram once.
TEST_F(Capture, EightClientsUnderLoadGetTheirOwnAnswers)
{
	constexpr int clients = 8, exchanges = 10000;
	capture_process relay(sim_.path(), {"-w", file_});
	std::atomic<int> wrong{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < clients; t++)
		threads.emplace_back([&, t] {
			vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(relay.path().c_str());
			char reply[64];
			for (int i = 0; i < exchanges && ctrl != nullptr; i++) {
				const std::string token = std::to_string(t) + "-" + std::to_string(i);
				const std::string text = "ECHO " + token;
				size_t len = sizeof reply;
				if (vorn_interface_ctrl_request(ctrl, text.data(), text.size(), reply, &len, nullptr) != 0 ||
				    std::string(reply, len) != token)
					wrong++;
			}
			vorn_interface_ctrl_close(ctrl);
		});
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(wrong.load(), 0);
	relay.stop(SIGTERM);
	const pcapng_file f = parse_pcapng(read_file(file_));
	EXPECT_EQ(f.interfaces.size(), static_cast<std::size_t>(clients));
	EXPECT_EQ(f.packets.size(), static_cast<std::size_t>(2 * clients * exchanges));
}

} // namespace
} // namespace vorn_test
