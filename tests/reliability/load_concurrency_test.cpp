// SPDX-License-Identifier: MIT
// The library under load against the simulator: a thousand connections at
// once, 64 threads exchanging as fast as they can, opens racing each other
// for client socket names, and an event flood on a connection that also
// runs commands. Rates are printed for docs/reliability.md, not asserted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "client_sockets.h"
#include "echo_exchange.h"
#include "fake_endpoint.h"
#include "forked_child.h"
#include "process_traces.h"
#include "simulator.h"

namespace {

using vorn_test::client_socket_files;
using vorn_test::echo;
using vorn_test::echo_verdict;
using vorn_test::open_descriptors;
using steady = std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
constexpr bool under_tsan = true;
#else
constexpr bool under_tsan = false;
#endif

double seconds_since(steady::time_point t0)
{
	return std::chrono::duration<double>(steady::now() - t0).count();
}

// Runs body(i) for i in 0..n-1 on n threads started together.
template <typename Body>
void on_threads(int n, Body body)
{
	std::latch start(n);
	std::vector<std::thread> threads;
	for (int i = 0; i < n; i++)
		threads.emplace_back([&, i] {
			start.arrive_and_wait();
			body(i);
		});
	for (std::thread &t : threads)
		t.join();
}

TEST(Load, AThousandConnectionsAtOnceEachExchange)
{
	vorn_test::in_fresh_process([] {
		constexpr int connections = 1000;
		constexpr int threads = 10;
		rlimit lim{};
		getrlimit(RLIMIT_NOFILE, &lim);
		lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 4096);
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
		ASSERT_GE(lim.rlim_cur, 1400u) << "the hard descriptor limit is too low for this case";
		// Low descriptors taken first, so that the connections reach past
		// FD_SETSIZE, where a select-based wait would break.
		std::vector<int> ballast;
		for (int i = 0; i < 200; i++)
			ballast.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));

		vorn_sim::simulator sim;
		sim.start();
		std::vector<vorn_interface_ctrl *> conns(connections);
		for (auto &c : conns) {
			c = vorn_interface_ctrl_open(sim.address().c_str());
			ASSERT_NE(c, nullptr) << "errno " << errno;
		}
		EXPECT_EQ(client_socket_files().size(), static_cast<size_t>(connections));
		EXPECT_GE(vorn_interface_ctrl_get_fd(conns.back()), FD_SETSIZE);

		std::atomic<int> wrong{0};
		on_threads(threads, [&](int t) {
			for (int i = t; i < connections; i += threads) {
				const std::string token = "conn" + std::to_string(i);
				if (echo(conns[i], token).answer != token)
					wrong++;
			}
		});
		EXPECT_EQ(wrong.load(), 0);
		EXPECT_EQ(sim.commands_received(), static_cast<uint64_t>(connections));

		for (auto *c : conns)
			vorn_interface_ctrl_close(c);
		EXPECT_EQ(client_socket_files().size(), 0u);
		for (const int fd : ballast)
			close(fd);
	});
}

// The host's limit on queued datagrams per socket (net.unix.max_dgram_qlen,
// 10 by default) is far below 64: on one simulator socket the senders that
// find it full sleep a second between tries while the others keep it full,
// and now and then one exhausts its 5-second window. Eight simulators of
// eight clients each never let a queue fill.
struct load_case {
	const char *name;
	int simulators;
	bool queue_may_fill;
};

void PrintTo(const load_case &c, std::ostream *os)
{
	*os << c.name;
}

struct tally {
	std::atomic<long> counts[4]{};
	std::atomic<long> slowest_us{0};

	void add(vorn_test::verdict v, long took_us)
	{
		counts[static_cast<int>(v)]++;
		for (long seen = slowest_us.load();
		     took_us > seen && !slowest_us.compare_exchange_weak(seen, took_us);) {
		}
	}
	long of(vorn_test::verdict v) const { return counts[static_cast<int>(v)].load(); }
};

class SixtyFourThreads : public testing::TestWithParam<load_case> {};

TEST_P(SixtyFourThreads, EveryAnswerIsItsOwnCommands)
{
	using vorn_test::verdict;
	constexpr int threads = 64;
	const int rounds = under_tsan ? 2000 : 10000;
	const load_case &lc = GetParam();
	std::vector<std::unique_ptr<vorn_sim::simulator>> sims;
	for (int i = 0; i < lc.simulators; i++) {
		sims.push_back(std::make_unique<vorn_sim::simulator>());
		sims.back()->start();
	}

	tally seen;
	const auto t0 = steady::now();
	on_threads(threads, [&](int t) {
		vorn_interface_ctrl *ctrl =
			vorn_interface_ctrl_open(sims[t % lc.simulators]->address().c_str());
		if (ctrl == nullptr) {
			seen.add(verdict::failed, 0);
			return;
		}
		char token[32];
		for (int i = 0; i < rounds; i++) {
			const int len = snprintf(token, sizeof token, "t%d:%d", t, i);
			const auto start = steady::now();
			const verdict v = echo_verdict(ctrl, token, static_cast<size_t>(len));
			seen.add(v, std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - start)
					    .count());
		}
		vorn_interface_ctrl_close(ctrl);
	});
	const double took = seconds_since(t0);

	EXPECT_EQ(seen.of(verdict::wrong_answer), 0);
	EXPECT_EQ(seen.of(verdict::failed), 0);
	if (!lc.queue_may_fill) {
		EXPECT_EQ(seen.of(verdict::busy), 0);
	}
	EXPECT_EQ(seen.of(verdict::matched) + seen.of(verdict::busy),
		  static_cast<long>(threads) * rounds);
	printf("64 threads x %d exchanges on %d simulator(s): %.1f s, %.0f exchanges per second, "
	       "slowest %.3f s, %ld gave up on a full queue\n",
	       rounds, lc.simulators, took, threads * rounds / took, seen.slowest_us.load() / 1e6,
	       seen.of(verdict::busy));
}

INSTANTIATE_TEST_SUITE_P(Sockets, SixtyFourThreads,
			 testing::Values(load_case{"one_simulator", 1, true},
					 load_case{"eight_simulators", 8, false}),
			 [](const auto &info) { return info.param.name; });

TEST(Load, ConcurrentOpensNeverShareAClientSocketName)
{
	vorn_test::in_fresh_process([] {
		constexpr int threads = 32;
		constexpr int opens = 64;
		vorn_test::fake_endpoint daemon;
		std::vector<std::vector<vorn_interface_ctrl *>> conns(threads);
		on_threads(threads, [&](int t) {
			for (int i = 0; i < opens; i++)
				conns[t].push_back(vorn_interface_ctrl_open(daemon.address().c_str()));
		});

		// Bound names as the kernel sees them, not as the record says.
		std::set<std::string> names;
		for (const auto &per_thread : conns)
			for (vorn_interface_ctrl *c : per_thread) {
				ASSERT_NE(c, nullptr);
				sockaddr_un addr{};
				socklen_t len = sizeof addr;
				ASSERT_EQ(getsockname(vorn_interface_ctrl_get_fd(c),
						      reinterpret_cast<sockaddr *>(&addr), &len),
					  0);
				names.insert(addr.sun_path);
			}
		// A fresh process numbers its sockets from 1: every number used once.
		std::set<std::string> expected;
		for (int n = 1; n <= threads * opens; n++)
			expected.insert("/tmp/vorn_ctrl" + std::to_string(getpid()) + "-" + std::to_string(n));
		EXPECT_EQ(names, expected);
		EXPECT_EQ(client_socket_files().size(), expected.size());

		for (const auto &per_thread : conns)
			for (vorn_interface_ctrl *c : per_thread)
				vorn_interface_ctrl_close(c);
		EXPECT_EQ(client_socket_files().size(), 0u);
	});
}

std::atomic<long> flood_events{0};
std::atomic<long> malformed_events{0};

void count_flood_event(char *msg, size_t len)
{
	flood_events++;
	if (strlen(msg) != len || strncmp(msg, "<3>BURST ", 9) != 0)
		malformed_events++;
}

TEST(Load, EventFloodWhileCommandsRunOnTheAttachedConnection)
{
	vorn_sim::options o;
	o.burst_every_ms = 1;
	o.burst_size = 10;
	o.delay_ms = 2; // every wait meets a burst or two
	vorn_sim::simulator sim(o);
	sim.start();
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(sim.address().c_str());
	ASSERT_NE(ctrl, nullptr);
	ASSERT_EQ(vorn_interface_ctrl_attach(ctrl), 0);

	const int rounds = under_tsan ? 300 : 1000;
	int wrong = 0;
	for (int i = 0; i < rounds; i++) {
		// Half the exchanges hand the events to msg_cb, half drop them.
		const std::string token = "flood" + std::to_string(i);
		if (echo(ctrl, token, i % 2 ? count_flood_event : nullptr).answer != token)
			wrong++;
	}
	EXPECT_EQ(wrong, 0);
	EXPECT_GT(flood_events.load(), 0);
	EXPECT_EQ(malformed_events.load(), 0);
	EXPECT_EQ(vorn_interface_ctrl_detach(ctrl), 0);
	printf("%d exchanges under a flood of 10 events per ms: %ld events handed to msg_cb\n", rounds,
	       flood_events.load());
	vorn_interface_ctrl_close(ctrl);
}

} // namespace
