// SPDX-License-Identifier: MIT
// vornd-sim as a real process: it serves its socket, logs with -v and ends
// cleanly on SIGINT/SIGTERM, removing its socket file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "fake_endpoint.h"
#include "files.h"
#include "launcher.h"
#include "other_user.h"
#include "settings.h"
#include "sim_client.h"

namespace {

using namespace vorn_test;

bool exists(const std::string &path)
{
	struct stat st{};
	return stat(path.c_str(), &st) == 0;
}

bool wait_for_file(const std::string &path)
{
	// Polls for at most 500 * 10 ms, about five seconds, because the program needs some time after
	// its launch to bind the socket.
	for (int i = 0; i < 500 && !exists(path); ++i)
		std::this_thread::sleep_for(10ms);
	// Looks once more, since the loop can end right after a sleep without having checked again.
	return exists(path);
}

// vornd-sim with args, its output captured.
std::unique_ptr<vorn_test::launched_program> start_sim(const std::vector<std::string> &args)
{
	vorn_test::launch l;
	// The program's own path goes first, as argv[0], and the caller's arguments follow it.
	l.argv = {VORND_SIM_PATH};
	l.argv.insert(l.argv.end(), args.begin(), args.end());
	return std::make_unique<vorn_test::launched_program>(l);
}

// The exit status, or -1 when it did not end within the timeout; what it
// printed on either stream in *output.
int exit_status(vorn_test::launched_program &p, std::chrono::milliseconds timeout, std::string *output = nullptr)
{
	const vorn_test::finished f = p.finish(timeout);
	// Both streams are joined, standard output first, so the text does not show how lines of the
	// two were interleaved.
	if (output != nullptr)
		*output = f.out + f.err;
	// A process ended by SIGKILL counts as one that overran the timeout. The tests therefore see
	// -1, which differs from the statuses 0, 1 and 2 they expect.
	return f.signal == SIGKILL ? -1 : f.exit_code;
}

// The parameter is the signal that ends the program. The TEST_F tests below borrow the fixture
// just for its socket path and must not call GetParam(), which has no value there.
class SimProcess : public testing::TestWithParam<int> {
protected:
	// Clears the path if the program was killed or failed before it could remove its own socket.
	~SimProcess() override { unlink(socket_path.c_str()); }
	std::string socket_path = vorn_test::unique_tmp_path("vorn_simproc_");
};

TEST_P(SimProcess, ServesAndEndsCleanlyOnTheSignal)
{
	// -v turns on the command log that is checked at the end. The 50 ms interval makes an event
	// arrive well within the two seconds allowed below.
	const auto sim = start_sim({"--ctrl", socket_path, "-v", "--events-every-ms", "50"});
	ASSERT_TRUE(wait_for_file(socket_path));
	{
		// The inner scope closes this client before the signal is sent.
		raw_client c(socket_path);
		EXPECT_EQ(c.ask("ECHO proc"), "proc");
		ASSERT_EQ(c.ask("ATTACH"), "OK\n");
		auto e = c.next_event(2000ms);
		ASSERT_TRUE(e) << "the program sends periodic events";
		EXPECT_EQ(e->rfind("<3>CLIENT-RSSI ", 0), 0u) << *e;
	}
	sim->signal(GetParam());
	std::string log;
	// This waits for the end of the process, so it must come before the check of the socket file.
	// It also fills log for the searches below.
	EXPECT_EQ(exit_status(*sim, 5000ms, &log), 0);
	EXPECT_FALSE(exists(socket_path)) << "the socket file is removed";
	EXPECT_NE(log.find(": ECHO proc\n"), std::string::npos) << log;
	EXPECT_NE(log.find(": ATTACH\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, SimProcess, testing::Values(SIGTERM, SIGINT),
	[](const auto &info) { return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT"); });

// The program makes the directory and names the socket in its banner;
// another local user cannot reach it, and both go when the program ends.
TEST(SimProcessPrivate, SocketServesItsOwnerAloneAndGoesWithTheProgram)
{
	const auto sim = start_sim({"--ctrl-private"});
	// Waits for a newline, so the banner is a whole line before the address is cut out of it.
	ASSERT_TRUE(sim->wait_for_stderr("\n", 5000ms));
	const std::string &banner = sim->stderr_so_far();
	constexpr std::string_view serving = "vornd-sim: serving ";
	ASSERT_EQ(banner.rfind(serving, 0), 0u) << banner;
	// The address is what lies between the prefix and the newline. The prefix has 19 characters,
	// so a newline at 40 gives an address of 40 - 19 = 21 characters.
	const std::string address = banner.substr(serving.size(), banner.find('\n') - serving.size());
	const std::string dir = address.substr(0, address.rfind('/'));
	struct stat st{};
	ASSERT_EQ(stat(dir.c_str(), &st), 0) << address;
	// The mask drops the file type but keeps the setuid, setgid and sticky bits, so these must be
	// clear too.
	EXPECT_EQ(st.st_mode & 07777, 0700u);
	{
		raw_client c(address);
		EXPECT_EQ(c.ask("ECHO mine"), "mine");
	}
	// Must run while the program is serving, or the connection would fail for another reason.
	// Without root there is no result, and the test is marked as skipped at its end, after the
	// other checks have run.
	const std::optional<int> other = run_as_other_user([&] { return connect_errno(address); });
	if (other) {
		EXPECT_EQ(*other, EACCES) << "another user reached " << address;
	}
	sim->signal(SIGTERM);
	EXPECT_EQ(exit_status(*sim, 5000ms), 0);
	EXPECT_FALSE(exists(address));
	EXPECT_FALSE(exists(dir));
	if (!other)
		GTEST_SKIP() << "not root: cannot try the socket as another user";
}

TEST_F(SimProcess, Sigusr1EndsAStall)
{
	// A stall of -1 has no time limit here: the command is taken but its answer is held until
	// SIGUSR1.
	const auto sim = start_sim({"--ctrl", socket_path, "--stall-ms=-1"});
	ASSERT_TRUE(wait_for_file(socket_path));
	raw_client c(socket_path);
	EXPECT_EQ(c.ask("ECHO held", 300ms), std::nullopt);
	sim->signal(SIGUSR1);
	// Nothing is sent again. What arrives is the answer to the first ECHO, so the stall delays an
	// answer and does not lose it.
	EXPECT_EQ(c.recv(2000ms), "held");
	sim->signal(SIGTERM);
	EXPECT_EQ(exit_status(*sim, 5000ms), 0);
}

// A bad option or value is one line, with the nearest option when one is
// close: the usage after it would push the reason off the screen. The
// bounds are the settings table's.
TEST(SimOptions, ABadOptionOrValueIsOneLineWithTheNearestOption)
{
	const auto agents = vorn_sim::setting_bounds("agents");
	const auto clients = vorn_sim::setting_bounds("clients");
	ASSERT_TRUE(agents && clients);
	// One step outside each end of the range. With bounds of 0 and 63 these are 64 and -1; the
	// negative value is passed in the --agents=-1 form.
	const std::string above = std::to_string(agents->second + 1), below = std::to_string(agents->first - 1);
	const std::string range = "from " + std::to_string(agents->first) + " to " + std::to_string(agents->second);
	const struct {
		std::vector<std::string> args;
		std::string line;
	} cases[] = {
		{{"--agents", above}, "vornd-sim: --agents expects a number " + range},
		{{"--agents=" + below}, "vornd-sim: --agents expects a number " + range},
		{{"--clients", std::to_string(clients->second + 1)}, "vornd-sim: --clients expects a number from"},
		{{"--events-every-ms", "soon"}, "vornd-sim: --events-every-ms expects a number from 0"},
		{{"--clientz", "3"}, "vornd-sim: unknown option --clientz; did you mean --clients?"},
		{{"--agent=2"}, "vornd-sim: unknown option --agent; did you mean --agents?"},
		{{"--scenaro", "x"}, "vornd-sim: unknown option --scenaro; did you mean --scenario?"},
		{{"--replay-sped", "2"}, "vornd-sim: unknown option --replay-sped; did you mean --replay-speed?"},
		{{"--zzzzzz", "3"}, "vornd-sim: unknown option --zzzzzz (vornd-sim --help lists them)"},
		// The nearest is said up to two edits away, not three.
		{{"--agenst", "2"}, "vornd-sim: unknown option --agenst; did you mean --agents?"},
		{{"--agentsxyz", "2"}, "vornd-sim: unknown option --agentsxyz (vornd-sim --help lists them)"},
		{{"--no-anser"}, "vornd-sim: unknown option --no-anser; did you mean --no-answer?"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args[0]);
		std::string complaint;
		EXPECT_EQ(exit_status(*start_sim(c.args), 5000ms, &complaint), 2);
		// Compares just the start, because some rows leave out the end of the message, such as the
		// upper bound for --clients.
		EXPECT_EQ(complaint.rfind(c.line, 0), 0u) << complaint;
		// Exactly one newline, so usage text after the reason would fail here.
		EXPECT_EQ(std::count(complaint.begin(), complaint.end(), '\n'), 1) << complaint;
	}
}

TEST_F(SimProcess, HelpListsEveryOptionAndBadOptionsFail)
{
	std::string text;
	EXPECT_EQ(exit_status(*start_sim({"--help"}), 5000ms, &text), 0);
	for (const char *option : {"--ctrl PATH", "--scenario FILE", "-v ", "--help", "--agents", "--clients", "--role",
		     "--seed", "--events-every-ms", "--waiting-polls", "--scan-ms", "--no-answer", "--drop-nth",
		     "--delay-ms", "--stall-ms", "--burst-on-attach", "--burst-every-ms", "--burst-size", "--ch-scan-3",
		     "--replay FILE", "--replay-speed X", "/tmp/vornd.sock"})
		EXPECT_NE(text.find(option), std::string::npos) << option;
	std::string complaint;
	EXPECT_EQ(exit_status(*start_sim({"--agents", "99"}), 5000ms, &complaint), 2);
	EXPECT_NE(complaint.find("agents expects a number from 0 to 63"), std::string::npos);
	// Status 1 is for a start that fails with well-formed options, as with this bind; status 2 is
	// for options that are themselves refused.
	EXPECT_EQ(exit_status(*start_sim({"--ctrl", "/nonexistent-dir/s"}), 5000ms, &complaint), 1);
	EXPECT_NE(complaint.find("bind /nonexistent-dir/s"), std::string::npos);
	// 0.0009 and 1001 lie just outside the two bounds; "x" and the empty value are not numbers.
	for (const char *speed : {"0", "0.0009", "1001", "x", ""}) {
		EXPECT_EQ(exit_status(*start_sim({"--replay-speed", speed}), 5000ms, &complaint), 2) << speed;
		EXPECT_NE(complaint.find("--replay-speed expects a factor from 0.001 to 1000"), std::string::npos);
	}
	EXPECT_EQ(exit_status(*start_sim({"--ctrl", socket_path, "--replay", "/nonexistent.pcapng"}), 5000ms,
			      &complaint), 1);
	EXPECT_NE(complaint.find("cannot read the capture /nonexistent.pcapng"), std::string::npos) << complaint;
	const std::string cut = vorn_test::unique_tmp_path("vorn_cut_capture_");
	// The length of 8 keeps the zero bytes at the end of the literal, where a plain conversion
	// would stop at the first. The capture then ends inside its first block.
	vorn_test::write_file(cut, std::string("\x0a\x0d\x0d\x0a\x1c\x00\x00\x00", 8));
	EXPECT_EQ(exit_status(*start_sim({"--ctrl", socket_path, "--replay", cut}), 5000ms, &complaint), 1);
	EXPECT_NE(complaint.find("pcapng at byte 0"), std::string::npos) << complaint;
	unlink(cut.c_str());
}

} // namespace
