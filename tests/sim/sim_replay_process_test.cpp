// vornd-sim --replay: a session captured against one simulator, played
// back by another with other settings, looks the same to its clients.
#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

#include "capture_process.h"
#include "files.h"
#include "launcher.h"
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

} // namespace
