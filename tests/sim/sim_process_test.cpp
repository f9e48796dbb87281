// vornd-sim as a real process: it serves its socket, logs with -v and ends
// cleanly on SIGINT/SIGTERM, removing its socket file.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "fake_endpoint.h"
#include "sim_client.h"

namespace {

using namespace vorn_sim_test;

bool exists(const std::string &path)
{
	struct stat st{};
	return stat(path.c_str(), &st) == 0;
}

// Starts vornd-sim with args, its stdout and stderr into a file.
pid_t spawn(std::vector<std::string> args, const std::string &stderr_path)
{
	args.insert(args.begin(), VORND_SIM_PATH);
	const pid_t pid = fork();
	if (pid == 0) {
		const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(err, 1);
		dup2(err, 2);
		std::vector<char *> argv;
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	return pid;
}

bool wait_for_file(const std::string &path)
{
	for (int i = 0; i < 500 && !exists(path); ++i)
		std::this_thread::sleep_for(10ms);
	return exists(path);
}

// The exit status, or -1 when it did not end within the timeout.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout)
{
	int status = 0;
	for (auto waited = 0ms; waited < timeout; waited += 10ms) {
		if (waitpid(pid, &status, WNOHANG) == pid)
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		std::this_thread::sleep_for(10ms);
	}
	kill(pid, SIGKILL);
	waitpid(pid, &status, 0);
	return -1;
}

std::string slurp(const std::string &path)
{
	std::string out;
	if (FILE *f = fopen(path.c_str(), "r")) {
		char buf[4096];
		for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
			out.append(buf, n);
		fclose(f);
	}
	return out;
}

class SimProcess : public testing::TestWithParam<int> {
protected:
	~SimProcess() override
	{
		unlink(socket_path.c_str());
		unlink(log_path.c_str());
	}
	std::string socket_path = vorn_test::unique_tmp_path("vorn_simproc_");
	std::string log_path = socket_path + ".log";
};

TEST_P(SimProcess, ServesAndEndsCleanlyOnTheSignal)
{
	const pid_t pid = spawn({"--ctrl", socket_path, "-v", "--events-every-ms", "50"}, log_path);
	ASSERT_TRUE(wait_for_file(socket_path));
	{
		raw_client c(socket_path);
		EXPECT_EQ(c.ask("ECHO proc"), "proc");
		ASSERT_EQ(c.ask("ATTACH"), "OK\n");
		auto e = c.next_event(2000ms);
		ASSERT_TRUE(e) << "the program sends periodic events";
		EXPECT_EQ(e->rfind("<3>CLIENT-RSSI ", 0), 0u) << *e;
	}
	ASSERT_EQ(kill(pid, GetParam()), 0);
	EXPECT_EQ(wait_exit(pid, 5000ms), 0);
	EXPECT_FALSE(exists(socket_path)) << "the socket file is removed";
	const std::string log = slurp(log_path);
	EXPECT_NE(log.find(": ECHO proc\n"), std::string::npos) << log;
	EXPECT_NE(log.find(": ATTACH\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, SimProcess, testing::Values(SIGTERM, SIGINT),
	[](const auto &info) { return info.param == SIGTERM ? std::string("SIGTERM") : std::string("SIGINT"); });

TEST_F(SimProcess, Sigusr1EndsAStall)
{
	const pid_t pid = spawn({"--ctrl", socket_path, "--stall-ms=-1"}, log_path);
	ASSERT_TRUE(wait_for_file(socket_path));
	raw_client c(socket_path);
	EXPECT_EQ(c.ask("ECHO held", 300ms), std::nullopt);
	ASSERT_EQ(kill(pid, SIGUSR1), 0);
	EXPECT_EQ(c.recv(2000ms), "held");
	kill(pid, SIGTERM);
	EXPECT_EQ(wait_exit(pid, 5000ms), 0);
}

TEST_F(SimProcess, HelpListsEveryOptionAndBadOptionsFail)
{
	const pid_t help = spawn({"--help"}, log_path);
	EXPECT_EQ(wait_exit(help, 5000ms), 0);
	const std::string text = slurp(log_path);
	for (const char *option : {"--ctrl PATH", "--scenario FILE", "-v ", "--help", "--agents", "--clients", "--role",
		     "--seed", "--events-every-ms", "--waiting-polls", "--scan-ms", "--no-answer", "--drop-nth",
		     "--delay-ms", "--stall-ms", "--burst-on-attach", "--burst-every-ms", "--burst-size", "--ch-scan-3",
		     "/tmp/vornd.sock"})
		EXPECT_NE(text.find(option), std::string::npos) << option;
	const pid_t bad = spawn({"--agents", "99"}, log_path);
	EXPECT_EQ(wait_exit(bad, 5000ms), 2);
	EXPECT_NE(slurp(log_path).find("agents expects a number from 0 to 8"), std::string::npos);
	const pid_t busy_socket = spawn({"--ctrl", "/nonexistent-dir/s"}, log_path);
	EXPECT_EQ(wait_exit(busy_socket, 5000ms), 1);
	EXPECT_NE(slurp(log_path).find("bind /nonexistent-dir/s"), std::string::npos);
}

} // namespace
