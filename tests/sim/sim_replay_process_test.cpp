// SPDX-License-Identifier: MIT
// vornd-sim --replay: a session captured against one simulator, played
// back by another with other settings, looks the same to its clients.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <unistd.h>

#include "capture_process.h"
#include "files.h"
#include "launcher.h"
#include "pcapng_bytes.h"
#include "scripted_session.h"
#include "sim_process.h"

namespace {

using namespace vorn_test;
using namespace std::chrono_literals;

// Only what each client got: the socket paths differ from run to run.
std::vector<std::string> received(const std::vector<datagram> &log, const std::string &client)
{
	std::vector<std::string> out;
	for (const datagram &d : of_client(log, client))
		if (d.dir == inbound)
			out.push_back(d.bytes);
	return out;
}

class Replay : public testing::Test {
protected:
	~Replay() override { unlink(file_.c_str()); }

	// The scripted session against a simulator with default settings, captured.
	std::vector<datagram> capture_session(std::vector<std::string> *clients)
	{
		sim_process original;
		capture_process relay(original.path(), {"-w", file_});
		std::vector<datagram> log = scripted_session(relay.path(), dump_, clients);
		EXPECT_EQ(relay.stop(SIGTERM).exit_code, 0);
		return log;
	}

	std::string file_ = unique_tmp_path("vorn_replay_") + ".pcapng";
	std::string dump_ = unique_tmp_path("vorn_replay_dump_");
};

TEST_F(Replay, GivesTheCapturedAnswersAndEventsInTheirOrder)
{
	std::vector<std::string> first, second;
	const std::vector<datagram> captured = capture_session(&first);
	// Another mesh, role and scan behaviour: its own answers would differ.
	sim_process replayed({"--replay", file_, "--replay-speed", "2", "--agents", "1", "--clients", "2", "--role",
			      "agent", "--waiting-polls", "0", "--scan-ms", "2000"});
	const std::vector<datagram> again = scripted_session(replayed.path(), dump_, &second);
	for (int i : {0, 1}) {
		SCOPED_TRACE(i == 0 ? "watcher" : "commander");
		EXPECT_EQ(received(again, second[i]), received(captured, first[i]));
	}
}

TEST_F(Replay, ACommandTheCaptureLacksGetsTheSimulatorsOwnAnswerAndVerboseSaysSo)
{
	std::vector<std::string> clients;
	capture_session(&clients);
	const std::string path = unique_tmp_path("vorn_replay_sim_");
	launched_program sim(launch{{sim_program(), "--ctrl", path, "-v", "--replay", file_, "--role", "agent"}, {},
				    std::nullopt, true});
	wait_until_serving(sim, path);
	std::vector<datagram> log;
	{
		recording_client c(path, log);
		EXPECT_EQ(c.ask("GET role"), std::string(1, '\x01')); // captured: the controller
		EXPECT_EQ(c.ask("GET role"), std::string(1, '\x02')); // once only: then its own
		EXPECT_EQ(c.ask("BH_CONN_TYPE"), std::string(1, '\x02'));
	}
	EXPECT_TRUE(sim.wait_for_stderr("the capture holds no answer to BH_CONN_TYPE: the simulator's own", 10s));
	EXPECT_TRUE(sim.wait_for_stderr("the capture holds no answer to GET role", 10s));
	sim.signal(SIGTERM);
	EXPECT_EQ(sim.finish(10s).exit_code, 0);
}

// A capture in which two clients' exchanges overlap: each asked the same
// commands and got other answers, their commands and answers interleaved,
// and then other commands overlapping.
// Replayed with the clients in another order, each gets its own answers.
TEST_F(Replay, ClientsWhoseExchangesOverlapEachGetTheAnswersTheirOwnClientGot)
{
	using namespace pcapng_bytes;
	std::string bytes = section() + interface() + interface();
	std::uint64_t t = 1000;
	const auto command = [&](std::uint32_t client, const std::string &text) {
		bytes += packet(text, t++, client, outbound);
	};
	const auto answer = [&](std::uint32_t client, const std::string &text) {
		bytes += packet(text, t++, client, inbound);
	};
	command(0, "GET role");
	command(1, "GET role");
	answer(1, std::string(1, '\x02'));
	answer(0, std::string(1, '\x01'));
	command(1, "CONN_STATUS");
	command(0, "CONN_STATUS");
	command(0, "CONN_STATUS");
	answer(0, "first of 0");
	answer(1, "first of 1");
	answer(0, "second of 0");
	// Other commands overlapping: each answer goes with its own client's command.
	command(1, "BH_CONN_STATUS");
	command(0, "BH_CONN_TYPE");
	answer(0, "type of 0");
	answer(1, "status of 1");
	std::ofstream(file_, std::ios::binary) << bytes;

	sim_process replayed({"--replay", file_});
	std::vector<datagram> log;
	recording_client first(replayed.path(), log), second(replayed.path(), log);
	EXPECT_EQ(first.ask("GET role"), std::string(1, '\x01'));  // paired with client 0
	EXPECT_EQ(second.ask("GET role"), std::string(1, '\x02')); // with client 1
	EXPECT_EQ(second.ask("CONN_STATUS"), "first of 1");
	EXPECT_EQ(first.ask("CONN_STATUS"), "first of 0");
	EXPECT_EQ(first.ask("CONN_STATUS"), "second of 0");
	EXPECT_EQ(first.ask("BH_CONN_TYPE"), "type of 0");
	EXPECT_EQ(second.ask("BH_CONN_STATUS"), "status of 1");
	// Client 1's answers are used up: the simulator's own, not client 0's.
	EXPECT_NE(second.ask("CONN_STATUS").find("of"), 0u);
}

std::string setting(const std::string &socket, const std::string &key)
{
	std::vector<datagram> log;
	recording_client c(socket, log);
	const std::string all = c.ask("SIM show");
	const std::size_t at = all.find(key + "=");
	return at == std::string::npos ? "(none)" : all.substr(at + key.size() + 1, all.find('\n', at) - at - key.size() - 1);
}

// A replay sends the capture's events, not the simulator's periodic ones,
// unless --events-every-ms asks for them too; without --replay they stay on.
TEST_F(Replay, TurnsOffThePeriodicEventsUnlessAsked)
{
	using namespace pcapng_bytes;
	std::ofstream(file_, std::ios::binary) << section() + interface();
	const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
		{{}, "2000"},
		{{"--replay", file_}, "0"},
		{{"--replay", file_, "--events-every-ms", "50"}, "50"},
		{{"--events-every-ms", "50", "--replay", file_}, "50"},
	};
	for (const auto &[flags, every] : cases) {
		const std::string path = unique_tmp_path("vorn_replay_sim_");
		std::vector<std::string> argv = {sim_program(), "--ctrl", path};
		argv.insert(argv.end(), flags.begin(), flags.end());
		launched_program sim(launch{argv, {}, std::nullopt, true});
		wait_until_serving(sim, path);
		EXPECT_EQ(setting(path, "events_every_ms"), every) << flags.size();
		sim.signal(SIGTERM);
		EXPECT_EQ(sim.finish(10s).exit_code, 0);
	}
}

struct bad_capture {
	const char *what;
	std::string bytes;
	std::vector<std::string> flags;
	std::string said; // "" when it serves
};

// vornd-sim --replay refuses a capture it cannot play, naming the byte, and
// exits 1; an event due later than it keeps, at the speed asked, is one.
TEST_F(Replay, RefusesACaptureItCannotPlayNamingTheByte)
{
	using namespace pcapng_bytes;
	const std::string head = section() + interface();
	const std::uint64_t day_ns = 24ull * 3600 * 1000000000;
	const std::string at = std::to_string(head.size());
	const std::string event_at = std::to_string(head.size() + packet("GET role").size());
	const std::string late = "would be due more than 366 days after it at this --replay-speed";
	const auto event_after = [&](std::uint64_t ns) {
		return head + packet("GET role", 0) + packet("<3>LATE", ns, 0, inbound);
	};
	const std::vector<bad_capture> cases = {
		{"a short packet block last", head + block(6, ""), {},
		 "pcapng at byte " + at + ": a packet block of 12 bytes, shorter than its least 32"},
		{"an Ethernet interface", section() + interface(1), {}, "is of link type 1, not USER0 (147)"},
		{"an event 200 days on, at 0.001", event_after(200 * day_ns), {"--replay-speed", "0.001"},
		 "pcapng at byte " + event_at + ": an event 17280000 s after the first datagram " + late},
		{"an event 200 days on", event_after(200 * day_ns), {}, ""},
		{"an event 366 days on", event_after(366 * day_ns), {}, ""},
		// Doubles hold the due time to 4 ns here.
		{"an event 366 days and 1 us on", event_after(366 * day_ns + 1000), {}, late},
		{"an event 366 days on, at 0.999", event_after(366 * day_ns), {"--replay-speed", "0.999"}, late},
	};
	for (const bad_capture &c : cases) {
		SCOPED_TRACE(c.what);
		std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.bytes;
		const std::string path = unique_tmp_path("vorn_replay_sim_");
		std::vector<std::string> argv = {sim_program(), "--ctrl", path, "--replay", file_};
		argv.insert(argv.end(), c.flags.begin(), c.flags.end());
		launched_program sim(launch{argv, {}, std::nullopt, true});
		if (c.said.empty()) {
			wait_until_serving(sim, path);
			sim.signal(SIGTERM);
			EXPECT_EQ(sim.finish(10s).exit_code, 0);
			continue;
		}
		const finished f = sim.finish(10s);
		EXPECT_EQ(f.exit_code, 1);
		EXPECT_NE(f.err.find(c.said), std::string::npos) << f.err;
	}
}

} // namespace
