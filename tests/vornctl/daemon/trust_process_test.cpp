// SPDX-License-Identifier: MIT
// Whom vornctl talks to: a daemon socket of another user, and what stands
// in the way of its own client socket, each said as what it is, never as
// "no daemon".
#include "vornctl_support.h"

#include "forked_child.h"
#include "other_user.h"
#include "private_tmp.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {
namespace {

using namespace std::chrono_literals;

// A directory that the other user may write in, removed with what is in it.
class shared_dir {
public:
	shared_dir() : path_(make_tmp_dir("vornctl-shared")) { chmod(path_.c_str(), 01777); }
	~shared_dir() { run({"/bin/rm", "-rf", path_}); }
	shared_dir(const shared_dir &) = delete;
	shared_dir &operator=(const shared_dir &) = delete;
	const std::string &path() const { return path_; }

private:
	std::string path_;
};

// A user who binds the daemon's path while the daemon is down receives the
// commands and can answer them: vornctl refuses a socket of a user other
// than root or the caller, naming the owner, unless told to trust it.
TEST(VornctlTrust, RefusesADaemonSocketOfAnotherUserNamingTheOwner)
{
	const std::string why = other_user_unavailable();
	if (!why.empty())
		GTEST_SKIP() << why;
	shared_dir dir;
	const std::string socket = dir.path() + "/vornd.sock";
	child impostor(as_other_user({sim_program(), "--ctrl", socket, "-v"}));
	ASSERT_TRUE(impostor.wait_for_stderr("serving", 20s));

	for (const std::vector<std::string> &args :
	     {std::vector<std::string>{"role"}, {"--json", "wps", "wl0"}, {"status"}}) {
		SCOPED_TRACE(args.back());
		const finished refused = vornctl(socket, args);
		EXPECT_EQ(refused.exit_code, 1) << refused.err;
		EXPECT_EQ(refused.out.find("\"answer\""), std::string::npos) << refused.out;
		EXPECT_NE(refused.err.find("belongs to nobody (uid 65534), neither root nor you"), std::string::npos)
			<< refused.err;
		EXPECT_EQ(refused.err.find("no daemon"), std::string::npos) << refused.err;
		// Every further query would be refused alike: status stops at the first.
		EXPECT_EQ(refused.out.find("clients"), std::string::npos) << refused.out;
	}
	EXPECT_EQ(impostor.stderr_so_far().find(": GET role"), std::string::npos);
	// Trusted, the command goes there (the answer cannot come back: the
	// client socket is root's).
	const finished trusted = run({vornctl_path(), "-p", socket, "--trust-socket-owner", "--timeout", "1", "role"});
	EXPECT_EQ(trusted.err.find("belongs to"), std::string::npos) << trusted.err;
	EXPECT_TRUE(impostor.wait_for_stderr(": GET role", 10s));
	// Root's sockets are talked to (the suite runs as root: also the caller's).
	sim_process own;
	EXPECT_EQ(vornctl(own.path(), {"role"}).exit_code, 0);
}

// The check holds on every connect, not only at the first: monitor, whose
// handle attaches again once the daemon is back, ends rather than send
// its ATTACH to a socket that another user bound while the daemon was
// down (whose events would reach root's --exec program).
TEST(VornctlTrust, MonitorNeverAttachesAgainToADaemonSocketOfAnotherUser)
{
	const std::string why = other_user_unavailable();
	if (!why.empty())
		GTEST_SKIP() << why;
	shared_dir dir;
	const std::string socket = dir.path() + "/vornd.sock";
	auto daemon = std::make_unique<sim_process>(std::vector<std::string>{}, socket);
	child monitor({vornctl_path(), "-p", socket, "monitor"});
	ASSERT_TRUE(monitor.wait_for_stderr("attached", 20s));
	daemon.reset(); // SIGTERM: its socket file goes
	ASSERT_TRUE(monitor.wait_for_stderr("went away", 20s));

	child impostor(as_other_user({sim_program(), "--ctrl", socket, "-v"}));
	ASSERT_TRUE(impostor.wait_for_stderr("serving", 20s));
	const finished end = monitor.finish(10s);
	EXPECT_EQ(end.exit_code, 1) << end.err;
	EXPECT_NE(end.err.find("now belongs to another user"), std::string::npos) << end.err;
	EXPECT_EQ(end.err.find("attached again"), std::string::npos) << end.err;
	// vornctl has ended: what it sent has come.
	EXPECT_FALSE(impostor.wait_for_stderr("ATTACH", 2s)) << impostor.stderr_so_far();
}

// Nor does a later command of a run go out on a fresh socket to one: a
// path that another user's socket took while the daemon ran (its own file
// then stays), found when the daemon has gone between two polls.
TEST(VornctlTrust, ALaterCommandNeverGoesToADaemonSocketOfAnotherUser)
{
	const std::string why = other_user_unavailable();
	if (!why.empty())
		GTEST_SKIP() << why;
	shared_dir dir;
	const std::string socket = dir.path() + "/vornd.sock", planted = dir.path() + "/planted.sock";
	child daemon({sim_program(), "--ctrl", socket, "-v", "--waiting-polls", "1000"});
	ASSERT_TRUE(daemon.wait_for_stderr("serving", 20s));
	ASSERT_EQ(vornctl(socket, {"scan", "5g", "36"}).exit_code, 0);
	child polls({vornctl_path(), "-p", socket, "--timeout", "30", "scan-result", "5g"});
	ASSERT_TRUE(daemon.wait_for_stderr(": off_ch_scan_result", 20s));

	child impostor(as_other_user({sim_program(), "--ctrl", planted, "-v"}));
	ASSERT_TRUE(impostor.wait_for_stderr("serving", 20s));
	ASSERT_EQ(rename(planted.c_str(), socket.c_str()), 0);
	daemon.signal(SIGTERM);
	daemon.finish(10s);
	const finished end = polls.finish(20s);
	EXPECT_EQ(end.exit_code, 1) << end.err;
	EXPECT_NE(end.err.find("now belongs to another user"), std::string::npos) << end.err;
	EXPECT_FALSE(impostor.wait_for_stderr("off_ch_scan_result", 2s)) << impostor.stderr_so_far();
}

struct in_the_way_case {
	const char *place;      // shell commands run as root before vornctl, $$ its pid
	bool as_other_user;     // vornctl itself runs as the other user
	const char *said;       // part of the error
};

// The library names vornctl's client socket /tmp/vorn_ctrl<pid>-<n>; when
// something it cannot remove is there, or /tmp is read-only, vornctl says
// so (exit 1) instead of "no daemon".
TEST(VornctlTrust, SaysWhatStandsInTheWayOfItsClientSocket)
{
	const std::string why = other_user_unavailable();
	const std::vector<in_the_way_case> cases = {
		{"mkdir /tmp/vorn_ctrl$$-1", false, "a directory of root (uid 0) is in the way"},
		{"touch /tmp/vorn_ctrl$$-1", true, "a file of root (uid 0) is in the way"},
	};
	sim_process sim;
	for (const in_the_way_case &c : cases) {
		SCOPED_TRACE(c.place);
		if (c.as_other_user && !why.empty()) {
			std::cout << "skipped as another user: " << why << "\n";
			continue;
		}
		std::vector<std::string> ctl = {vornctl_path(), "-p", sim.path(), "--json", "role"};
		if (c.as_other_user)
			ctl = as_other_user(ctl);
		// What a dead process of the same pid left at the name goes first:
		// the case's own thing is to stand in the way.
		std::string line = "rm -rf /tmp/vorn_ctrl$$-1 && " + std::string(c.place) + " && exec";
		for (const std::string &a : ctl)
			line += " '" + a + "'";
		child shell({"/bin/sh", "-c", line});
		const std::string in_the_way = "/tmp/vorn_ctrl" + std::to_string(shell.pid()) + "-1";
		const finished f = shell.finish(20s);
		run({"/bin/rm", "-rf", in_the_way});
		EXPECT_EQ(f.exit_code, 1) << f.err;
		EXPECT_NE(f.err.find("cannot make the client socket " + in_the_way + ": " + c.said), std::string::npos)
			<< f.err;
		EXPECT_EQ(f.err.find("no daemon"), std::string::npos) << f.err;
	}
}

TEST(VornctlTrust, SaysThatTmpIsReadOnly)
{
	const finished probe = run({"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs -o ro none /tmp"});
	if (probe.exit_code != 0)
		GTEST_SKIP() << "no private mount of a read-only /tmp here: " << probe.err;
	in_fresh_process([] {
		ASSERT_EQ(replace_tmp(true, build_and_sources()), "");
		const finished f = run({vornctl_path(), "-p", "@abstract:vorn-none", "role"});
		EXPECT_EQ(f.exit_code, 1) << f.err;
		EXPECT_NE(f.err.find(": /tmp is read-only"), std::string::npos) << f.err;
		EXPECT_EQ(f.err.find("no daemon"), std::string::npos) << f.err;
	});
}

// The daemon's socket checked at every connect, not once: a user who binds
// the daemon's path while it is down gets neither the ATTACH of a monitor
// or a wait that tries again, and both stop saying why.
TEST(VornctlTrust, MonitorAndWaitStopWhenTheDaemonsSocketPassesToAnotherUser)
{
	const std::string why = other_user_unavailable();
	if (!why.empty())
		GTEST_SKIP() << why;
	for (const std::vector<std::string> &args : {std::vector<std::string>{"--json", "monitor"},
						     {"wait", "NO-SUCH-EVENT", "--timeout", "60"}}) {
		SCOPED_TRACE(args[1]);
		shared_dir dir;
		const std::string socket = dir.path() + "/vornd.sock";
		child daemon({sim_program(), "--ctrl", socket, "-v"});
		ASSERT_TRUE(daemon.wait_for_stderr("serving", 20s));
		child watcher(with({vornctl_path(), "-p", socket}, args));
		ASSERT_TRUE(daemon.wait_for_stderr(": ATTACH", 20s));
		daemon.signal(SIGTERM); // it removes its socket file
		ASSERT_EQ(daemon.finish(10s).exit_code, 0);

		child impostor(as_other_user({sim_program(), "--ctrl", socket, "-v"}));
		ASSERT_TRUE(impostor.wait_for_stderr("serving", 20s)) << impostor.stderr_so_far();
		const finished stopped = watcher.finish(20s);
		EXPECT_EQ(stopped.exit_code, 1) << stopped.err;
		EXPECT_NE(stopped.err.find("now belongs to another user"), std::string::npos) << stopped.err;
		impostor.signal(SIGTERM);
		const finished served = impostor.finish(10s);
		EXPECT_EQ(served.err.find("ATTACH"), std::string::npos) << served.err;
	}
}

} // namespace
} // namespace vorn_test
