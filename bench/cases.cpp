// SPDX-License-Identifier: MIT
// Each case runs the library and a raw socket loop against the same echo
// endpoint; bench/run pairs "<case>/library" with "<case>/raw" (and, for
// the exchange, "<case>/raw_blocking") and prints their medians side by side.
#include "echo_endpoint.h"
#include "private_dir.h"
#include "raw_socket.h"

#include "vorn_interface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn_bench {

namespace {

const echo_endpoint *endpoint = nullptr;

constexpr size_t max_reply = 4096;
constexpr size_t max_datagram = 4096;

// A library handle on the endpoint, open for as long as it lives.
template <class T, T *(*open_fn)(const char *), void (*close_fn)(T *)>
class library_handle {
public:
	library_handle() : p_(open_fn(endpoint->path().c_str()))
	{
		if (p_ == nullptr)
			die("opening a library handle");
	}
	~library_handle() { close_fn(p_); }
	library_handle(const library_handle &) = delete;
	library_handle &operator=(const library_handle &) = delete;

	T *get() const { return p_; }

private:
	T *p_;
};

using connection = library_handle<vorn_interface_ctrl, vorn_interface_ctrl_open, vorn_interface_ctrl_close>;
using async_handle = library_handle<vorn_async, vorn_async_open, vorn_async_close>;

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "unexpected result: %s\n", what);
		abort();
	}
}

std::string size_command(size_t answer_size)
{
	return "size " + std::to_string(answer_size);
}

// --- the exchange with answers of fixed sizes -----------------------------

void library_exchange(benchmark::State &state, vorn_interface_ctrl *ctrl, size_t answer_size)
{
	const std::string cmd = size_command(answer_size);
	char reply[max_reply];
	for (auto _ : state) {
		size_t len = sizeof reply;
		const int rc = vorn_interface_ctrl_request(ctrl, cmd.data(), cmd.size(), reply, &len, nullptr);
		check(rc == 0 && len == answer_size, "exchange");
	}
}

void raw_exchange_loop(benchmark::State &state, int fd, size_t answer_size)
{
	const std::string cmd = size_command(answer_size);
	char reply[max_reply];
	for (auto _ : state)
		check(raw_exchange(fd, cmd.data(), cmd.size(), reply, sizeof reply) == answer_size, "raw");
}

void exchange_library(benchmark::State &state, size_t answer_size)
{
	connection c;
	library_exchange(state, c.get(), answer_size);
}

void exchange_raw(benchmark::State &state, size_t answer_size)
{
	raw_socket s(endpoint->path(), raw_socket::mode::nonblocking);
	raw_exchange_loop(state, s.fd(), answer_size);
}

void exchange_raw_blocking(benchmark::State &state, size_t answer_size)
{
	raw_socket s(endpoint->path(), raw_socket::mode::blocking);
	const std::string cmd = size_command(answer_size);
	char reply[max_reply];
	for (auto _ : state) {
		const size_t n = raw_blocking_exchange(s.fd(), cmd.data(), cmd.size(), reply, sizeof reply);
		check(n == answer_size, "raw blocking");
	}
}

// --- commands ------------------------------------------------------------

// The raw side of a command: its datagram prebuilt, the command's capacity.
void raw_command(benchmark::State &state, const std::string &datagram, size_t capacity)
{
	raw_socket s(endpoint->path(), raw_socket::mode::nonblocking);
	char reply[max_reply];
	for (auto _ : state)
		raw_exchange(s.fd(), datagram.data(), datagram.size(), reply, capacity);
}

constexpr char rssi_text[] = "-70";

void status_library(benchmark::State &state)
{
	connection c;
	for (auto _ : state)
		check(vorn_interface_set_rssi_thresh(c.get(), rssi_text) == 0, "set_rssi_thresh");
}

void status_raw(benchmark::State &state)
{
	raw_command(state, std::string("SET rssith ") + rssi_text, 29);
}

void query_library(benchmark::State &state)
{
	connection c;
	for (auto _ : state) {
		int role = 0;
		check(vorn_interface_get_role(c.get(), &role) == 0 && role == 1, "get_role");
	}
}

void query_raw(benchmark::State &state)
{
	raw_command(state, "GET role", 9);
}

// A header and payload that fill the 4096-byte datagram exactly.
struct payload_command {
	const char *first = "02:00:00:00:00:01";
	const char *second = "1";
	std::string length_text;
	std::string header;
	std::vector<char> payload;

	payload_command()
	{
		// The payload length's digits are part of the header they size.
		for (size_t digits = 1;; digits++) {
			const std::string prefix = std::string("tx_higher_layer_data ") + first + " " + second + " ";
			const size_t payload_len = max_datagram - prefix.size() - digits - 1;
			length_text = std::to_string(payload_len);
			if (length_text.size() == digits) {
				header = prefix + length_text + " ";
				payload.assign(payload_len, '\x5a');
				return;
			}
		}
	}
	std::string datagram() const { return header + std::string(payload.data(), payload.size()); }
};

void payload_library(benchmark::State &state)
{
	connection c;
	const payload_command p;
	for (auto _ : state) {
		const int rc = vorn_interface_tx_higher_layer_data(c.get(), p.first, p.second,
								 p.length_text.c_str(), p.payload.data());
		check(rc == 0, "tx_higher_layer_data");
	}
}

void payload_raw(benchmark::State &state)
{
	const payload_command p;
	check(p.datagram().size() == max_datagram, "payload size");
	raw_command(state, p.datagram(), 49);
}

// --- dump retrieval ------------------------------------------------------

// Short: a dump path has at most VORN_DUMP_PATH_MAX bytes.
std::string dump_path()
{
	return private_path("de");
}

void dump_library(benchmark::State &state)
{
	connection c;
	const std::string path = dump_path();
	std::vector<char> buf(dump_size + 1);
	for (auto _ : state) {
		size_t len = 0;
		const int rc = vorn_interface_get_de_dump(c.get(), buf.data(), &len, path.c_str());
		check(rc == 0 && len == dump_size, "get_de_dump");
	}
	unlink(path.c_str());
}

void dump_raw(benchmark::State &state)
{
	raw_socket s(endpoint->path(), raw_socket::mode::nonblocking);
	const std::string path = dump_path();
	const std::string cmd = "get_de_dump " + path;
	std::vector<char> buf(dump_size + 1);
	char reply[max_reply];
	for (auto _ : state) {
		raw_exchange(s.fd(), cmd.data(), cmd.size(), reply, sizeof reply);
		const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		check(fd >= 0, "open");
		const ssize_t n = read(fd, buf.data(), dump_size + 1);
		close(fd);
		check(n == static_cast<ssize_t>(dump_size), "read");
	}
	unlink(path.c_str());
}

// --- events --------------------------------------------------------------

// As many events as the kernel lets queue on one socket without blocking the
// sender (net.unix.max_dgram_qlen), within the sender's buffer.
size_t flood_burst()
{
	size_t qlen = 10;
	std::ifstream("/proc/sys/net/unix/max_dgram_qlen") >> qlen;
	return std::clamp<size_t>(qlen, 1, 128);
}

// Asks for a burst, waits until it is queued, and times only the draining.
template <typename Drain>
void drain_bursts(benchmark::State &state, int fd, Drain drain)
{
	const size_t burst = flood_burst();
	const std::string cmd = "flood " + std::to_string(burst);
	for (auto _ : state) {
		if (send(fd, cmd.data(), cmd.size(), 0) < 0)
			die("send flood");
		endpoint->wait_flood_queued();
		const auto start = std::chrono::steady_clock::now();
		const size_t drained = drain();
		const auto end = std::chrono::steady_clock::now();
		check(drained == burst, "events drained");
		state.SetIterationTime(std::chrono::duration<double>(end - start).count());
	}
	state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * burst));
}

void events_library(benchmark::State &state)
{
	connection c;
	check(vorn_interface_ctrl_attach(c.get()) == 0, "attach");
	char event[256];
	drain_bursts(state, vorn_interface_ctrl_get_fd(c.get()), [&] {
		size_t n = 0;
		while (vorn_interface_ctrl_pending(c.get()) == 1) {
			size_t len = sizeof event;
			check(vorn_interface_ctrl_recv(c.get(), event, &len) == 0, "recv");
			n++;
		}
		return n;
	});
	check(vorn_interface_ctrl_detach(c.get()) == 0, "detach");
}

void events_raw(benchmark::State &state)
{
	raw_socket s(endpoint->path(), raw_socket::mode::nonblocking);
	char event[256];
	raw_exchange(s.fd(), "ATTACH", 6, event, 10);
	drain_bursts(state, s.fd(), [&] {
		size_t n = 0;
		pollfd pfd = {s.fd(), POLLIN, 0};
		while (poll(&pfd, 1, 0) == 1) {
			check(recv(s.fd(), event, sizeof event, 0) >= 0, "raw recv");
			n++;
		}
		return n;
	});
	raw_exchange(s.fd(), "DETACH", 6, event, 10);
}

// --- open and close ------------------------------------------------------

void open_close_library(benchmark::State &state)
{
	for (auto _ : state) {
		vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(endpoint->path().c_str());
		check(ctrl != nullptr, "open");
		vorn_interface_ctrl_close(ctrl);
	}
}

void open_close_raw(benchmark::State &state)
{
	for (auto _ : state)
		raw_open_close(endpoint->path());
}

void open_close_raw_as_library(benchmark::State &state)
{
	for (auto _ : state)
		raw_open_close_as_library(endpoint->path());
}

// --- scaling with the number of open connections -------------------------

// The measured socket is opened after the others, so that its descriptor
// lies above them (above FD_SETSIZE with 1000 others).
std::vector<std::unique_ptr<connection>> open_others(size_t n)
{
	std::vector<std::unique_ptr<connection>> others;
	for (size_t i = 0; i < n; i++)
		others.push_back(std::make_unique<connection>());
	return others;
}

void scaling_library(benchmark::State &state, size_t others)
{
	const auto open = open_others(others);
	connection c;
	library_exchange(state, c.get(), 16);
}

void scaling_raw(benchmark::State &state, size_t others)
{
	const auto open = open_others(others);
	raw_socket s(endpoint->path(), raw_socket::mode::nonblocking);
	raw_exchange_loop(state, s.fd(), 16);
}

// --- the event-loop interface ---------------------------------------------

// A caller's loop: poll on the handle's descriptor, dispatch.
void run_loop(vorn_async *a, const int &pending)
{
	while (pending > 0) {
		pollfd pfd = {vorn_async_get_fd(a), POLLIN, 0};
		poll(&pfd, 1, 10000);
		check(vorn_async_dispatch(a) >= 0, "dispatch");
	}
}

struct async_counter {
	int pending = 0;
	static void done(const vorn_async_result *r, void *self)
	{
		check(r->result == 0 && r->answer_len == 16, "async answer");
		static_cast<async_counter *>(self)->pending--;
	}
};

// Calls outstanding at once, each answered with 16 bytes.
void async_outstanding(benchmark::State &state, int outstanding)
{
	async_handle h;
	async_counter c;
	const std::string cmd = size_command(16);
	for (auto _ : state) {
		for (int i = 0; i < outstanding; i++) {
			check(vorn_async_request(h.get(), cmd.data(), cmd.size(), max_reply, async_counter::done, &c) != 0,
			      "queue");
			c.pending++;
		}
		run_loop(h.get(), c.pending);
	}
	state.SetItemsProcessed(state.iterations() * outstanding);
}

// The yardstick of many outstanding: as many raw sockets as the handle has
// lanes, each with one exchange in flight, polled together.
void raw_outstanding(benchmark::State &state, int outstanding)
{
	constexpr int sockets = 4;
	std::vector<std::unique_ptr<raw_socket>> s;
	for (int i = 0; i < sockets; i++)
		s.push_back(std::make_unique<raw_socket>(endpoint->path(), raw_socket::mode::nonblocking));
	const std::string cmd = size_command(16);
	char reply[max_reply];
	for (auto _ : state) {
		int to_send = outstanding, to_receive = outstanding;
		pollfd pfd[sockets];
		for (int i = 0; i < sockets && to_send > 0; i++, to_send--)
			check(send(s[i]->fd(), cmd.data(), cmd.size(), 0) >= 0, "raw send");
		while (to_receive > 0) {
			for (int i = 0; i < sockets; i++)
				pfd[i] = {s[i]->fd(), POLLIN, 0};
			poll(pfd, sockets, 10000);
			for (int i = 0; i < sockets; i++) {
				if (!(pfd[i].revents & POLLIN))
					continue;
				check(recv(s[i]->fd(), reply, sizeof reply, 0) == 16, "raw recv");
				to_receive--;
				if (to_send > 0) {
					check(send(s[i]->fd(), cmd.data(), cmd.size(), 0) >= 0, "raw send");
					to_send--;
				}
			}
		}
	}
	state.SetItemsProcessed(state.iterations() * outstanding);
}

// -------------------------------------------------------------------------

// Every repetition is one fixed run of about 8 ms, so that many short
// repetitions of all cases, shuffled, share the machine's changing load
// alike. VORN_BENCH_SCALE scales the runs (bench/run --short makes them tiny).
double iteration_scale = 1.0;

// Iterations for about 8 ms of a case that takes us microseconds. The dump
// retrieval, whose time is mostly the endpoint's file writing and varies
// most, is given a longer run by a smaller us.
benchmark::IterationCount iterations_for(double us)
{
	const auto n = static_cast<benchmark::IterationCount>(8000 / us * iteration_scale);
	return std::max<benchmark::IterationCount>(1, n);
}

// Numbers the repetitions in the order they ran, so that bench/run can
// pair each library repetition with the raw one that ran nearest to it.
int64_t repetitions_run = 0;

template <typename Fn>
benchmark::internal::Benchmark *add_sequenced(const std::string &name, Fn fn)
{
	return benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State &state) {
		fn(state);
		state.counters["sequence"] = static_cast<double>(++repetitions_run);
	});
}

template <typename... Args>
void add(const std::string &name, double us, void (*fn)(benchmark::State &, Args...), Args... args)
{
	add_sequenced(name, [=](benchmark::State &state) { fn(state, args...); })
		->UseRealTime()
		->Iterations(iterations_for(us))
		->Unit(benchmark::kMicrosecond);
}

void register_cases()
{
	for (size_t size : {16, 900, 4096}) {
		const std::string name = "exchange_" + std::to_string(size) + "B";
		add(name + "/library", 25, exchange_library, size);
		add(name + "/raw", 25, exchange_raw, size);
		add(name + "/raw_blocking", 25, exchange_raw_blocking, size);
	}
	add("status_set_rssi_thresh/library", 25, status_library);
	add("status_set_rssi_thresh/raw", 25, status_raw);
	add("query_get_role/library", 25, query_library);
	add("query_get_role/raw", 25, query_raw);
	add("tx_higher_layer_data_4KB/library", 25, payload_library);
	add("tx_higher_layer_data_4KB/raw", 25, payload_raw);
	add("dump_de_14999B/library", 130, dump_library);
	add("dump_de_14999B/raw", 130, dump_raw);
	using case_fn = void (*)(benchmark::State &);
	const std::pair<const char *, case_fn> event_cases[] = {{"events_drain/library", events_library},
								 {"events_drain/raw", events_raw}};
	for (const auto &[name, fn] : event_cases)
		add_sequenced(name, fn)
			->UseManualTime()
			->Iterations(iterations_for(40))
			->Unit(benchmark::kMicrosecond);
	add("open_close/library", 30, open_close_library);
	add("open_close/raw", 30, open_close_raw);
	add("open_close/raw_as_library", 30, open_close_raw_as_library);
	add("async_1_in_flight/library", 25, async_outstanding, 1);
	add("async_1_in_flight/raw", 25, raw_outstanding, 1);
	add("async_64_outstanding/library", 25 * 64 / 3, async_outstanding, 64);
	add("async_64_outstanding/raw", 25 * 64 / 3, raw_outstanding, 64);
	for (size_t others : {1, 100, 1000}) {
		const std::string name = "scaling_" + std::to_string(others) + "_others";
		add(name + "/library", 25, scaling_library, others);
		add(name + "/raw", 25, scaling_raw, others);
	}
}

void raise_descriptor_limit()
{
	rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
		limit.rlim_cur = limit.rlim_max;
		setrlimit(RLIMIT_NOFILE, &limit);
	}
}

} // namespace

} // namespace vorn_bench

int main(int argc, char **argv)
{
	vorn_bench::raise_descriptor_limit();
	// Forked before the benchmark library starts anything.
	const vorn_bench::echo_endpoint echo;
	vorn_bench::endpoint = &echo;

	if (const char *scale = getenv("VORN_BENCH_SCALE"))
		vorn_bench::iteration_scale = atof(scale);
	vorn_bench::register_cases();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
