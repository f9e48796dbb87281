// SPDX-License-Identifier: MIT
// The caller's loop while the library works: a 10 ms heartbeat in a plain
// poll() loop around one event-loop handle, against vornd-sim, through a
// scan poll of 60 answers (59 waiting, then the results), a daemon that
// stalls for 15 s (its queue fills: busy sockets) and calls that keep
// coming. Writes one JSON object to OUT: the largest gap between heartbeat
// ticks and the distribution of vorn_async_dispatch's durations. A shorter
// run scales the scan's waiting answers and the stall with it.
//
//   heartbeat VORND_SIM SECONDS OUT
#include "private_dir.h"
#include "vorn_interface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;
constexpr auto tick = std::chrono::milliseconds(10);

struct run_state {
	int pending = 0;
	int failed = 0;
	int polls = 0;
};

void done(const vorn_async_result *r, void *self)
{
	auto *s = static_cast<run_state *>(self);
	s->pending--;
	if (r->result < 0)
		s->failed++;
	if (r->polls > 0)
		s->polls = r->polls;
}

pid_t start_simulator(const char *program, const std::string &path, int waiting_polls)
{
	const std::string polls = std::to_string(waiting_polls);
	const pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		const int devnull = open("/dev/null", O_WRONLY);
		dup2(devnull, 2);
		execl(program, program, "--ctrl", path.c_str(), "--waiting-polls", polls.c_str(), "--events-every-ms",
		      "200", nullptr);
		_exit(127);
	}
	struct stat st;
	for (int i = 0; i < 1000 && stat(path.c_str(), &st) != 0; i++)
		usleep(10000);
	return pid;
}

double micros(clock_type::duration d)
{
	return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: heartbeat VORND_SIM SECONDS OUT\n");
		return 2;
	}
	const double seconds = atof(argv[2]);
	const std::string path = vorn_bench::private_path("vornd.sock");
	// 60 answers in a 70 s run: 59 waiting ones, a second apart, then the results.
	const int waiting_polls = std::max(1, static_cast<int>(59 * seconds / 70));
	const pid_t sim = start_simulator(argv[1], path, waiting_polls);
	vorn_async *a = vorn_async_open(path.c_str());
	if (a == nullptr) {
		perror("vorn_async_open");
		return 1;
	}
	run_state s;
	auto queue = [&](uint32_t id) { s.pending += id != 0 ? 1 : 0; };
	const char *scan_args[] = {"36"};
	queue(vorn_interface_off_ch_scan_req_async(a, 1, scan_args, done, &s));
	// The poll outlasts the stall: its polls wait longer than the stall.
	vorn_async_set_reply_timeout_ms(a, 30000);
	queue(vorn_interface_off_ch_scan_result_async(a, "36", done, &s));
	vorn_async_set_reply_timeout_ms(a, 10000);
	vorn_async_attach(a, nullptr, nullptr);

	// The stall starts a fifth into the run, for 15 s (scaled with the run).
	const auto start = clock_type::now();
	const auto end = start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
	const auto stall_at = start + (end - start) / 5;
	const int stall_ms = static_cast<int>(15000 * seconds / 70);
	bool stalled = false;
	auto next_tick = start + tick, last_tick = start, next_call = start;
	clock_type::duration worst_gap{0};
	std::vector<double> dispatch_us;
	dispatch_us.reserve(1 << 20);
	while (clock_type::now() < end || s.pending > 0) {
		const auto now = clock_type::now();
		if (now > end + std::chrono::seconds(30))
			break;
		if (!stalled && now >= stall_at) {
			const std::string cmd = "SIM stall " + std::to_string(stall_ms);
			queue(vorn_async_request(a, cmd.data(), cmd.size(), 64, done, &s));
			stalled = true;
		}
		if (now >= next_call && now < end) {
			queue(vorn_interface_get_role_async(a, done, &s));
			next_call = now + std::chrono::milliseconds(50);
		}
		// Rounded up: a wait of 0 would spin until the tick.
		const long left_us = std::chrono::duration_cast<std::chrono::microseconds>(next_tick - now).count();
		const int wait = static_cast<int>(std::max<long>(0, (left_us + 999) / 1000));
		pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		poll(&pfd, 1, wait);
		const auto before = clock_type::now();
		vorn_async_dispatch(a);
		const auto after = clock_type::now();
		dispatch_us.push_back(micros(after - before));
		if (after >= next_tick) {
			worst_gap = std::max(worst_gap, after - last_tick);
			last_tick = after;
			next_tick += tick;
			if (next_tick < after)
				next_tick = after + tick;
		}
	}
	vorn_async_close(a);
	kill(sim, SIGTERM);
	waitpid(sim, nullptr, 0);
	unlink(path.c_str());

	std::sort(dispatch_us.begin(), dispatch_us.end());
	auto pct = [&](double p) { return dispatch_us[static_cast<size_t>(p * (dispatch_us.size() - 1))]; };
	FILE *out = fopen(argv[3], "w");
	if (out == nullptr) {
		perror(argv[3]);
		return 1;
	}
	fprintf(out, "{\"seconds\": %.1f, \"stall_ms\": %d, \"scan_polls\": %d, \"failed_calls\": %d, "
	       "\"largest_gap_ms\": %.2f, \"dispatches\": %zu, \"dispatch_p50_us\": %.2f, \"dispatch_p99_us\": %.2f, "
	       "\"dispatch_max_us\": %.2f}\n",
	       seconds, stall_ms, s.polls, s.failed, micros(worst_gap) / 1000, dispatch_us.size(), pct(0.5), pct(0.99),
	       dispatch_us.back());
	fclose(out);
	return 0;
}
