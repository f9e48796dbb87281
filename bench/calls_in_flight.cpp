// SPDX-License-Identifier: MIT
// Calls per second with 1, 8 and 64 calls in flight: the library's
// event-loop handle against the echo endpoint (one datagram at a time, as
// the daemon serves its socket) beside an asynchronous D-Bus caller against
// an echo service through a dbus-daemon of the bench's own
// (bench/dbus_echo.h), 16 bytes each way on both sides. Each answer sends
// the next call. In each row the two sides take turns, one run each a
// round, the one that goes first changing every round. Measured twice, as
// the capture relay's cost is: with the processes where the scheduler puts
// them, then all on the CPU the program started on. Writes the medians and
// the median of the per-round ratios to OUT as JSON, or why the comparison
// was skipped.
//
//   calls_in_flight ROUNDS CALLS OUT
#include "dbus_echo.h"
#include "echo_endpoint.h"

#include "vorn_interface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <unistd.h>

namespace {

// The library's lanes (command sockets) while their count cannot be set.
constexpr int default_lanes = 4;

// The lanes asked of the handle at each row: one call needs no more than
// the default; more calls go out at once on more lanes, but never more
// than the daemon socket's queue holds (net.unix.max_dgram_qlen, 10 on
// Debian, lets 11 datagrams wait): a send beyond it finds the socket busy
// and waits for the busy retry, a second.
struct row {
	int in_flight;
	int lanes;
};
constexpr row rows[] = {{1, default_lanes}, {8, 8}, {64, 8}};

[[noreturn]] void die(const char *what)
{
	perror(what);
	exit(1);
}

// "size 16" padded to the payload: the endpoint answers 16 bytes.
std::string echo_command()
{
	std::string cmd = "size " + std::to_string(vorn_bench::payload_size);
	cmd.resize(vorn_bench::payload_size, ' ');
	return cmd;
}

// An event-loop handle on the endpoint and the calls of one run.
class library_caller {
public:
	library_caller(const std::string &path, int lanes) : a_(vorn_async_open(path.c_str()))
	{
		if (a_ == nullptr)
			die("vorn_async_open");
		// bench/CMakeLists.txt defines this where the header declares the
		// setter; until then every row runs on the default lanes.
#if defined(VORN_BENCH_HAS_LANE_COUNT)
		if (vorn_async_set_lane_count(a_, lanes) != 0)
			die("vorn_async_set_lane_count");
		lanes_ = lanes;
#else
		(void)lanes;
#endif
	}
	~library_caller() { vorn_async_close(a_); }
	library_caller(const library_caller &) = delete;
	library_caller &operator=(const library_caller &) = delete;

	int lanes() const { return lanes_; }

	double calls_per_second(int in_flight, int calls)
	{
		to_send_ = calls;
		const auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < in_flight; i++)
			send_call();
		while (outstanding_ > 0) {
			pollfd pfd = {vorn_async_get_fd(a_), POLLIN, 0};
			poll(&pfd, 1, -1);
			if (vorn_async_dispatch(a_) < 0)
				die("vorn_async_dispatch");
		}
		const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
		return calls / took.count();
	}

private:
	void send_call()
	{
		if (to_send_ == 0)
			return;
		if (vorn_async_request(a_, cmd_.data(), cmd_.size(), vorn_bench::payload_size, take_answer, this) == 0)
			die("vorn_async_request");
		to_send_--;
		outstanding_++;
	}

	static void take_answer(const vorn_async_result *r, void *self)
	{
		if (r->result != 0 || r->answer_len != vorn_bench::payload_size) {
			fprintf(stderr, "calls in flight: result %d (%s), %zu bytes\n", r->result, strerror(r->error),
				r->answer_len);
			exit(1);
		}
		auto *caller = static_cast<library_caller *>(self);
		caller->outstanding_--;
		caller->send_call();
	}

	vorn_async *a_;
	int lanes_ = default_lanes;
	const std::string cmd_ = echo_command();
	int to_send_ = 0;
	int outstanding_ = 0;
};

struct figures {
	int lanes;
	double library, dbus, ratio; // calls per second; library / D-Bus
};

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

std::vector<figures> measure(const std::string &dbus_daemon, int rounds, int calls)
{
	const vorn_bench::echo_endpoint endpoint;
	vorn_bench::dbus_echo dbus(dbus_daemon);
	std::vector<figures> out;
	for (const row &r : rows) {
		library_caller library(endpoint.path(), r.lanes);
		// Opens the lanes and the bus's buffers before anything is timed.
		library.calls_per_second(r.in_flight, r.in_flight * 2);
		dbus.calls_per_second(r.in_flight, r.in_flight * 2);
		std::vector<double> lib, bus, ratio;
		auto run_library = [&] { lib.push_back(library.calls_per_second(r.in_flight, calls)); };
		auto run_dbus = [&] { bus.push_back(dbus.calls_per_second(r.in_flight, calls)); };
		for (int round = 0; round < rounds; round++) {
			if (round % 2 == 0) {
				run_library();
				run_dbus();
			} else {
				run_dbus();
				run_library();
			}
			ratio.push_back(lib.back() / bus.back());
		}
		out.push_back({library.lanes(), median(lib), median(bus), median(ratio)});
	}
	return out;
}

void put(FILE *out, const char *name, const std::vector<figures> &placement)
{
	fprintf(out, "\"%s\": [", name);
	for (size_t i = 0; i < placement.size(); i++) {
		const figures &f = placement[i];
		fprintf(out, "%s{\"in_flight\": %d, \"lanes_asked\": %d, \"lanes\": %d, \"library_per_s\": %.0f, "
			"\"dbus_per_s\": %.0f, \"ratio\": %.3f}", i == 0 ? "" : ", ", rows[i].in_flight, rows[i].lanes,
			f.lanes, f.library, f.dbus, f.ratio);
	}
	fputs("]", out);
}

// The dbus-daemon program on PATH, or "".
std::string find_dbus_daemon()
{
	const char *path = getenv("PATH");
	std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
	for (size_t start = 0; start <= dirs.size();) {
		const size_t end = std::min(dirs.find(':', start), dirs.size());
		const std::string candidate = dirs.substr(start, end - start) + "/dbus-daemon";
		if (end > start && access(candidate.c_str(), X_OK) == 0)
			return candidate;
		start = end + 1;
	}
	return "";
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: calls_in_flight ROUNDS CALLS OUT\n");
		return 2;
	}
	const int rounds = std::max(1, atoi(argv[1]));
	const int calls = std::max(1, atoi(argv[2]));
	FILE *out = fopen(argv[3], "w");
	if (out == nullptr)
		die(argv[3]);
	const std::string dbus_daemon = find_dbus_daemon();
	if (dbus_daemon.empty()) {
		fputs("{\"skipped\": \"no dbus-daemon on PATH (Debian package dbus-daemon)\"}\n", out);
		fclose(out);
		return 0;
	}
	const std::vector<figures> spread = measure(dbus_daemon, rounds, calls);
	cpu_set_t one;
	CPU_ZERO(&one);
	CPU_SET(sched_getcpu(), &one);
	if (sched_setaffinity(0, sizeof one, &one) != 0)
		die("sched_setaffinity");
	const std::vector<figures> one_cpu = measure(dbus_daemon, rounds, calls);

	fprintf(out, "{\"rounds\": %d, \"calls\": %d, \"payload_bytes\": %zu, ", rounds, calls,
		vorn_bench::payload_size);
	put(out, "spread", spread);
	fputs(", ", out);
	put(out, "one_cpu", one_cpu);
	fputs("}\n", out);
	fclose(out);
	return 0;
}
