// vornctl against vornd-sim's fault knobs and slow paths: these wait out the
// library's real-time limits (10 s reply wait, 5 s busy retry, 1 s polls).
#include "process.h"
#include "queue_filler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_cli_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using clock_type = std::chrono::steady_clock;

struct timed {
	finished result;
	std::chrono::milliseconds elapsed;
};

timed timed_vornctl(const std::string &path, const std::vector<std::string> &args)
{
	const auto start = clock_type::now();
	finished f = vornctl(path, args, 120s);
	return {f, std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start)};
}

// Every command kind gives exit 4 when the daemon does not answer, so that
// a script tests for one code; the commands wait side by side.
TEST(cli_no_answer, every_kind_exits_4_after_the_reply_wait)
{
	sim_process sim({"--no-answer"});
	const std::vector<std::vector<std::string>> commands = {
		{"role"},
		{"steer", "02:c1:1e:00:00:01", "02:76:6e:10:01:01"},
		{"topology"},
		{"scan", "5g", "36"},
		{"send-data", "x", "y", "--hex", "00"},
		{"wps", "wl0"},
		{"clients"},
		{"de-stats", "all"},
		{"ch-scan", "5g"},
		{"priority", "1", "2"},
		{"scan-result", "5g"},
		{"--json", "rssi-thresh", "-70"},
	};
	std::vector<std::unique_ptr<child>> running;
	const auto start = clock_type::now();
	for (const auto &args : commands) {
		std::vector<std::string> argv = {vornctl_path(), "-p", sim.path()};
		argv.insert(argv.end(), args.begin(), args.end());
		running.push_back(std::make_unique<child>(argv));
	}
	for (size_t i = 0; i < commands.size(); i++) {
		SCOPED_TRACE(commands[i].back());
		const finished f = running[i]->finish(60s);
		EXPECT_EQ(f.exit_code, 4) << f.err;
		EXPECT_NE(f.err.find("no answer from the daemon within 10 s"), std::string::npos) << f.err;
	}
	EXPECT_GE(clock_type::now() - start, 10s);
	EXPECT_LT(clock_type::now() - start, 40s);
}

TEST(cli_busy, a_full_daemon_queue_gives_the_busy_exit_code)
{
	sim_process sim({"--stall-ms", "-1"});
	const vorn_test::queue_filler filler(sim.path());
	const timed t = timed_vornctl(sim.path(), {"--json", "role"});
	EXPECT_EQ(t.result.exit_code, 5) << t.result.err;
	EXPECT_GE(t.elapsed, 5s);
	EXPECT_LT(t.elapsed, 30s);
	const json doc = json::parse(t.result.out);
	EXPECT_EQ(doc["exit_code"], 5);
	EXPECT_NE(doc.value("error", "").find("busy"), std::string::npos);
}

TEST(cli_scan, result_poll_waits_out_the_waiting_answers_and_shows_the_results)
{
	sim_process sim({"--waiting-polls", "2"});
	ASSERT_EQ(vornctl(sim.path(), {"scan", "5g", "36"}).exit_code, 0);
	const timed text = timed_vornctl(sim.path(), {"scan-result", "5g"});
	EXPECT_EQ(text.result.exit_code, 0) << text.result.err;
	EXPECT_EQ(text.result.out.rfind("RESULTS scan 5g ch=36", 0), 0u) << text.result.out;
	EXPECT_GE(text.elapsed, 2s);
	EXPECT_LT(text.elapsed, 30s);

	// The library's own lines stay off a JSON standard output.
	ASSERT_EQ(vornctl(sim.path(), {"scan-noise", "5g"}).exit_code, 0);
	const finished js = vornctl(sim.path(), {"--json", "scan-result", "5g"});
	const json doc = json::parse(js.out);
	EXPECT_EQ(doc["waiting_polls"], 2);
	EXPECT_EQ(doc["ready"], true);
}

// On a terminal the poll count shows on standard error as it grows.
TEST(cli_scan, progress_is_shown_on_a_terminal)
{
	sim_process sim({"--waiting-polls", "2"});
	ASSERT_EQ(vornctl(sim.path(), {"scan", "5g"}).exit_code, 0);
	int master = -1;
	const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		const std::string ctl = vornctl_path();
		execl(ctl.c_str(), ctl.c_str(), "-p", sim.path().c_str(), "scan-result", "5g", nullptr);
		_exit(127);
	}
	std::string screen;
	char buf[512];
	ssize_t n;
	while ((n = read(master, buf, sizeof buf)) > 0) // EIO once the child has ended
		screen.append(buf, static_cast<size_t>(n));
	int status = 0;
	waitpid(pid, &status, 0);
	close(master);
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_NE(screen.find("poll 1 of 60"), std::string::npos) << screen;
	EXPECT_NE(screen.find("poll 2 of 60"), std::string::npos) << screen;
	EXPECT_NE(screen.find("RESULTS scan 5g"), std::string::npos) << screen;
}

} // namespace
} // namespace vorn_cli_test
