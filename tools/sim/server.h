// SPDX-License-Identifier: MIT
// The serving loop: one poll over the control socket and a wake-up event,
// a timer queue for late answers and delayed events, the attached clients
// and the fault knobs. Everything runs on the thread that calls run().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "answer.h"
#include "commands.h"
#include "endpoint.h"
#include "mesh.h"
#include "replay.h"
#include "simulator.h"

namespace vorn_sim {

class server final : public event_sink {
public:
	explicit server(options opts);
	~server();
	server(const server &) = delete;
	server &operator=(const server &) = delete;

	const std::string &address() const { return socket_.address; }
	int run();
	void request_stop();   // async-signal-safe
	void clear_stop();     // before serving again after a stop
	void request_resume(); // async-signal-safe

	std::uint64_t commands_received() const { return received_.load(); }
	std::size_t attached_clients() const { return attached_count_.load(); }
	mesh_state mesh_copy() const;

	void event(std::string_view text) override;
	void event_later(int ms, std::string text) override;

private:
	using clock = std::chrono::steady_clock;

	struct pending {
		clock::time_point due;
		std::uint64_t seq;
		bool broadcast; // an event for every attached client, else bytes for `to`
		peer to;
		std::string bytes;
		int retries_left;
		bool operator>(const pending &o) const { return due != o.due ? due > o.due : seq > o.seq; }
	};

	void wake();
	void serve_once();
	int poll_timeout(clock::time_point now) const;
	void drain_socket();
	void handle_datagram(std::string_view cmd, const peer &from);
	void build_answer(std::string_view cmd, const peer &from);
	void start_replay();
	bool handle_registration(std::string_view cmd, const peer &from);
	void handle_sim(std::string_view cmd, const peer &from);
	void reply(const peer &to, std::string_view bytes);
	void deliver(const peer &to, std::string_view bytes, bool is_answer);
	bool send_to(const peer &to, std::string_view bytes, bool retry_when_full);
	void schedule(clock::duration after, bool broadcast, const peer &to, std::string bytes, int retries);
	void run_timers(clock::time_point now);
	void run_periodic(clock::time_point now);
	void burst(std::size_t n);
	bool room_for_events() const;
	void stall_for(int ms);
	void log_command(std::string_view cmd, const peer &from) const;

	options opts_;
	replay replay_;
	bool replay_started_ = false;
	bool muted_ = false; // the command's own events give way to the capture's
	control_socket socket_;
	int wake_fd_ = -1;

	mutable std::mutex mesh_mutex_;
	mesh_state mesh_;
	command_handler handler_;
	answer answer_;

	std::vector<peer> attached_;
	std::priority_queue<pending, std::vector<pending>, std::greater<>> timers_;
	std::uint64_t seq_ = 0;
	std::uint64_t commands_ = 0; // daemon commands, SIM commands not counted
	bool lose_answer_ = false;   // the command being handled is the one drop_nth names
	clock::time_point stall_until_{};
	bool stalled_forever_ = false;
	clock::time_point next_event_{};
	clock::time_point next_burst_{};
	unsigned event_step_ = 0;
	unsigned burst_seq_ = 0;
	int event_budget_ = 64 * 1024; // bytes of the send buffer events may hold

	std::atomic<bool> stop_{false};
	std::atomic<bool> resume_{false};
	std::atomic<std::uint64_t> received_{0};
	std::atomic<std::size_t> attached_count_{0};
	char buffer_[answer::capacity]; // the largest command taken whole
};

} // namespace vorn_sim
