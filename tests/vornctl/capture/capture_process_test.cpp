// SPDX-License-Identifier: MIT
// vornctl capture between clients and vornd-sim: every datagram passes
// through unchanged and is recorded once, with its direction and client.
#include "vornctl_support.h"

#include "capture_process.h"
#include "other_user.h"
#include "scripted_session.h"
#include "pcapng_file.h"
#include "socket_address.h"

#include "vorn_interface.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <sstream>
#include <optional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
		unlink(file_.c_str()); // the previous round's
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

// The listening socket's file is removed only while it is the relay's: a
// socket that another program bound at the path after the relay's file
// went stays, as vornd-sim leaves one at its own path.
TEST_F(Capture, LeavesASocketThatAnotherProgramBoundAtItsListeningPath)
{
	capture_process relay(sim_.path(), {});
	ASSERT_EQ(unlink(relay.path().c_str()), 0);
	const int other = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	const sockaddr_un at = socket_address(relay.path());
	ASSERT_EQ(bind(other, reinterpret_cast<const sockaddr *>(&at), sizeof at), 0);
	const finished end = relay.stop(SIGTERM);
	EXPECT_EQ(end.exit_code, 0) << end.err;
	EXPECT_TRUE(file_exists(relay.path()));
	close(other);
	unlink(relay.path().c_str());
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

// The time-out that the relay's idle wait in epoll_wait has (from /proc),
// as the kernel takes it: 32 bits, negative meaning never. Empty when it
// is not seen waiting there within 10 s.
std::optional<int32_t> idle_wait_timeout(pid_t pid)
{
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::chrono::steady_clock::now() < until) {
		std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/syscall"));
		long nr = -1;
		std::string args[4];
		in >> nr >> args[0] >> args[1] >> args[2] >> args[3];
		if (nr == SYS_epoll_wait || nr == SYS_epoll_pwait)
			return static_cast<int32_t>(std::stoull(args[3], nullptr, 16));
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return std::nullopt;
}

// Whether /proc's syscall numbers are this program's own: under a
// user-mode emulator (the cross-built suite under QEMU) they are the
// host's. The reader itself is in read while /proc says what it does.
bool proc_syscalls_are_ours()
{
	std::istringstream in(read_file("/proc/self/syscall"));
	long nr = -1;
	in >> nr;
	return nr == SYS_read;
}

// --duration reaches its bound of 366 days: the idle wait's time-out in
// milliseconds is cut to what an int holds, never wrapped to a negative
// one that would wait past the end (from 2 147 484 s on).
TEST_F(Capture, ADurationBeyond24DaysStillEndsTheIdleWait)
{
	if (!proc_syscalls_are_ours())
		GTEST_SKIP() << "/proc/PID/syscall gives another machine's numbers here (an emulator)";
	for (const char *duration : {"2147484", "31622400"}) {
		SCOPED_TRACE(duration);
		capture_process relay(sim_.path(), {"--duration", duration});
		const std::optional<int32_t> ms = idle_wait_timeout(relay.pid());
		ASSERT_TRUE(ms.has_value());
		EXPECT_GT(*ms, 0);
		EXPECT_EQ(relay.stop(SIGTERM).exit_code, 0);
	}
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

// A directory of mode, owned by the other user when owner_is_other, removed
// with what is in it.
class planted_dir {
public:
	planted_dir(mode_t mode, bool owner_is_other) : path_(make_tmp_dir("capture_dir_"))
	{
		if (owner_is_other) {
			EXPECT_EQ(chown(path_.c_str(), other_uid, other_gid), 0);
		}
		EXPECT_EQ(chmod(path_.c_str(), mode), 0);
	}
	~planted_dir() { run({"/bin/rm", "-rf", path_}); }
	planted_dir(const planted_dir &) = delete;
	planted_dir &operator=(const planted_dir &) = delete;
	std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

// -w FILE makes the file new: a link that another user planted at the path,
// or a file of theirs that they can read, is refused and left as it was,
// however the kernel's protected_symlinks and protected_regular are set
// (their directory has no sticky bit, where those do not apply). The file
// made is the caller's alone.
TEST_F(Capture, WritesANewFileOnlyNeverThroughALinkOrIntoAnotherUsersFile)
{
	planted_dir theirs(0755, true), ours(0700, false);
	const std::string victim = ours / "victim", link = theirs / "link.pcapng", open_file = theirs / "open.pcapng";
	std::ofstream(victim) << "precious";
	const std::optional<int> planted = run_as_other_user([&] {
		const int fd = open(open_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
		return symlink(victim.c_str(), link.c_str()) == 0 && fd >= 0 && fchmod(fd, 0666) == 0 ? 0 : 1;
	});
	if (!planted)
		GTEST_SKIP() << "no second user can act here: the suite does not run as root";
	ASSERT_EQ(*planted, 0);
	for (const std::string &path : {link, open_file, file_}) {
		SCOPED_TRACE(path);
		std::ofstream(file_) << ""; // one of root's own that exists is refused too
		const finished f = vornctl(sim_.path(), {"capture", "--listen", unique_tmp_path("capture_"), "-w", path,
							 "--duration", "5"});
		EXPECT_EQ(f.exit_code, 1) << f.err;
		EXPECT_NE(f.err.find("capture: " + path + " exists: the capture is written to a new file only"),
			  std::string::npos)
			<< f.err;
	}
	EXPECT_EQ(read_file(victim), "precious");
	EXPECT_EQ(read_file(open_file), "");

	const std::string made = theirs / "new.pcapng";
	{
		capture_process relay(sim_.path(), {"-w", made});
		std::vector<datagram> log;
		recording_client(relay.path(), log).ask("GET role");
		EXPECT_EQ(relay.stop(SIGTERM).exit_code, 0);
	}
	struct stat st{};
	ASSERT_EQ(lstat(made.c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_uid, getuid());
	EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << st.st_mode;
	EXPECT_EQ(parse_pcapng(read_file(made)).packets.size(), 2u);
	EXPECT_EQ(run_as_other_user([&] { return open(made.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }),
		  std::optional<int>(0));
}

// An abstract name has no permissions: any local user can send to a relay
// there, and the daemon takes it from the relay's sockets. It is refused
// unless --listen-any-user says that this is meant.
TEST_F(Capture, AnAbstractListenOnlyWithListenAnyUser)
{
	const std::string name = "@abstract:vorn-capture-test-" + std::to_string(getpid());
	const finished refused = vornctl(sim_.path(), {"capture", "--listen", name, "-w", file_});
	EXPECT_EQ(refused.exit_code, 2) << refused.err;
	EXPECT_NE(refused.err.find("is an abstract name, which every local user can send to"), std::string::npos)
		<< refused.err;
	EXPECT_NE(refused.err.find("--listen-any-user allows it"), std::string::npos) << refused.err;
	EXPECT_FALSE(file_exists(file_));

	launched_program relay(launch{{vornctl_path(), "-p", sim_.path(), "capture", "--listen", name,
				       "--listen-any-user", "-w", file_},
				      {}, std::nullopt, true});
	wait_until_serving(relay, name);
	std::vector<datagram> log;
	EXPECT_EQ(recording_client(name, log).ask("GET role"), std::string(1, '\x01'));
	// What the flag allows: another user reaches it.
	const std::optional<int> reached = run_as_other_user([&] { return connect_errno(name); });
	if (reached) {
		EXPECT_EQ(*reached, 0);
	}
	relay.signal(SIGTERM);
	EXPECT_EQ(relay.finish(std::chrono::seconds(30)).exit_code, 0);
}

// A pcapng stream is binary, and the bytes are the daemon's: -w - refuses a
// terminal, and nothing of the capture reaches it.
TEST_F(Capture, RefusesATerminalAsStandardOutput)
{
	const finished f = run_on_terminal({vornctl_path(), "-p", sim_.path(), "capture", "--listen",
					    unique_tmp_path("capture_"), "-w", "-", "--duration", "1"});
	EXPECT_EQ(f.exit_code, 1) << f.out;
	EXPECT_NE(f.out.find("capture: -w - would write binary pcapng to the terminal"), std::string::npos) << f.out;
	EXPECT_EQ(f.out.find("vornctl capture"), std::string::npos) << f.out; // the section header's application
}

// Whoever binds the daemon's path while the daemon is down would receive
// the clients' commands through the relay, sent with root's rights: the
// relay checks the socket's owner at its start and at every connect, and
// ends rather than forward (--trust-socket-owner forwards).
TEST_F(Capture, NeverForwardsToADaemonSocketOfAnotherUser)
{
	const std::string why = other_user_unavailable();
	if (!why.empty())
		GTEST_SKIP() << why;
	planted_dir shared(01777, false);
	const std::string socket = shared / "vornd.sock";
	const std::string belongs = "belongs to nobody (uid 65534), neither root nor you";
	auto daemon = std::make_unique<sim_process>(std::vector<std::string>{}, socket);
	capture_process relay(socket, {"-w", file_});
	raw_client c(relay.path());
	ASSERT_EQ(send(c.fd, "GET role", 8, 0), 8);
	EXPECT_EQ(c.receive(), std::string(1, '\x01'));
	daemon.reset(); // SIGTERM: its socket file goes

	child impostor(as_other_user({sim_program(), "--ctrl", socket, "-v"}));
	ASSERT_TRUE(impostor.wait_for_stderr("serving", 20s));
	ASSERT_EQ(send(c.fd, "GET role", 8, 0), 8);
	const finished end = relay.stop(0); // it ends on its own
	EXPECT_EQ(end.exit_code, 1) << end.err;
	EXPECT_NE(end.err.find("the socket " + socket + " " + belongs), std::string::npos) << end.err;
	EXPECT_FALSE(file_exists(relay.path()));

	// At the start too.
	const finished at_start = vornctl(socket, {"capture", "--listen", unique_tmp_path("capture_"), "--duration", "5"});
	EXPECT_EQ(at_start.exit_code, 1) << at_start.err;
	EXPECT_NE(at_start.err.find(belongs), std::string::npos) << at_start.err;
	EXPECT_EQ(impostor.stderr_so_far().find(": GET role"), std::string::npos) << impostor.stderr_so_far();

	// Trusted, the command goes there: what the test would see of a forward.
	capture_process trusting(socket, {}, {"--trust-socket-owner"});
	raw_client t(trusting.path());
	ASSERT_EQ(send(t.fd, "GET role", 8, 0), 8);
	EXPECT_TRUE(impostor.wait_for_stderr(": GET role", 10s));
}

// The file of a running capture holds each exchange within the flush bound
// (50 ms after its first buffered block), however busy the relay is: a
// reader sees an exchange of an idle relay, and of one that a client keeps
// busy with an exchange every 10 ms, never 50 ms idle.
TEST_F(Capture, AReaderOfARunningCaptureSeesEachExchange)
{
	capture_process relay(sim_.path(), {"-w", file_});
	raw_client c(relay.path());
	const auto packets_in_file = [&] {
		try {
			return parse_pcapng(read_file(file_)).packets.size();
		} catch (const std::runtime_error &) {
			return std::size_t(0); // a block being written
		}
	};
	const auto exchange = [&](const std::string &text) {
		ASSERT_EQ(send(c.fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
		ASSERT_EQ(c.receive(), text.substr(5));
	};
	exchange("ECHO idle");
	const auto limit = std::chrono::steady_clock::now() + 10s;
	while (packets_in_file() < 2 && std::chrono::steady_clock::now() < limit)
		std::this_thread::sleep_for(5ms);
	EXPECT_EQ(packets_in_file(), 2u);

	// 200 exchanges take 2 s at least, and their blocks fill a third of the
	// 64 KiB at which the writer writes out anyway.
	int sent = 0;
	while (packets_in_file() < 4 && sent < 200) {
		exchange("ECHO busy " + std::to_string(sent++));
		std::this_thread::sleep_for(10ms);
	}
	EXPECT_GE(packets_in_file(), 4u) << sent << " exchanges";
	EXPECT_TRUE(relay.stop(SIGTERM).exit_code == 0);
}

} // namespace
} // namespace vorn_test
