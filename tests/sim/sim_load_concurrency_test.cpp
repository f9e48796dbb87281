// SPDX-License-Identifier: MIT
// Under load every exchange still gets its own answer. The rate is printed
// for information; speed is measured, not asserted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "sim_client.h"
#include "simulator.h"

namespace {

using namespace vorn_test;

// Ping-pong exchanges of unique tokens; returns exchanges per second.
double echo_rounds(const std::string &address, int clients, int rounds)
{
	std::atomic<int> wrong{0};
	const auto t0 = std::chrono::steady_clock::now();
	std::vector<std::thread> threads;
	for (int t = 0; t < clients; ++t)
		threads.emplace_back([&, t] {
			raw_client c(address);
			for (int i = 0; i < rounds; ++i) {
				const std::string token = std::to_string(t) + ":" + std::to_string(i);
				if (c.ask("ECHO " + token, 5000ms) != token)
					++wrong;
			}
		});
	for (std::thread &th : threads)
		th.join();
	const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
	EXPECT_EQ(wrong.load(), 0);
	return clients * rounds / took.count();
}

TEST(SimLoad, EveryExchangeGetsItsOwnAnswer)
{
	vorn_sim::simulator sim;
	sim.start();
	const double one = echo_rounds(sim.address(), 1, 20000);
	const double four = echo_rounds(sim.address(), 4, 10000);
	std::printf("vornd-sim echo exchanges per second: 1 client %.0f, 4 clients %.0f\n", one, four);
	EXPECT_EQ(sim.commands_received(), 60000u);
}

TEST(SimLoad, EventsToManyAttachedClientsWhileCommandsRun)
{
	vorn_sim::options o;
	o.burst_every_ms = 5;
	o.burst_size = 4;
	vorn_sim::simulator sim(o);
	sim.start();
	std::vector<std::unique_ptr<raw_client>> monitors;
	for (int i = 0; i < 16; ++i) {
		monitors.push_back(std::make_unique<raw_client>(sim.address()));
		ASSERT_EQ(monitors.back()->ask("ATTACH"), "OK\n");
	}
	// Half of them go away without detaching; the rest keep reading.
	for (int i = 0; i < 8; ++i)
		monitors[i]->close_socket(i % 2 == 0);
	echo_rounds(sim.address(), 2, 5000);
	EXPECT_EQ(sim.attached_clients(), 8u);
	for (int i = 8; i < 16; ++i)
		EXPECT_TRUE(monitors[i]->next_event(1000ms));
}

} // namespace
