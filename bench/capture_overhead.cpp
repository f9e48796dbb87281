// SPDX-License-Identifier: MIT
// What `vornctl capture` adds to one exchange: GET role round trips to the
// echo endpoint straight, through the relay (recording to a file), through
// a second one with other clients linked, and through a bare relay, in
// alternating rounds. The bare relay is the floor any relay has: another
// process in the path, one blocking receive and one send each way, nothing
// recorded, nothing watched. Measured twice: with the processes where the
// scheduler puts them, then all on the CPU the program started on, as on a
// router of one core (waking a process on another CPU costs much more in
// a virtual machine than on hardware). Writes the medians and the relays'
// processor time per exchange to OUT as JSON.
//
//   capture_overhead VORNCTL ROUNDS OUT
#include "echo_endpoint.h"
#include "private_dir.h"

#include "vorn_interface.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int exchanges_per_round = 2000;
constexpr int other_clients = 100; // linked at the second relay, each after one exchange

[[noreturn]] void die(const char *what)
{
	perror(what);
	exit(1);
}

// Microseconds per exchange over one round on a connection.
void exchange(vorn_interface_ctrl *ctrl)
{
	char reply[16];
	size_t len = sizeof reply;
	if (vorn_interface_ctrl_request(ctrl, "GET role", 8, reply, &len, nullptr) != 0 || len != 1)
		die("exchange");
}

double round_us(vorn_interface_ctrl *ctrl)
{
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < exchanges_per_round; i++)
		exchange(ctrl);
	const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
	return took.count() / exchanges_per_round;
}

double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	return v[v.size() / 2];
}

pid_t start_relay(const char *vornctl, const std::string &daemon, const std::string &listen,
		  const std::string &file)
{
	const pid_t pid = fork();
	if (pid == 0) {
		freopen("/dev/null", "w", stdout);
		execl(vornctl, vornctl, "-p", daemon.c_str(), "capture", "--listen", listen.c_str(), "-w", file.c_str(),
		      static_cast<char *>(nullptr));
		_exit(127);
	}
	struct stat st;
	for (int i = 0; i < 2000 && stat(listen.c_str(), &st) != 0; i++)
		usleep(5000);
	return pid;
}

int bound_socket(const std::string &path)
{
	sockaddr_un a{};
	a.sun_family = AF_UNIX;
	memcpy(a.sun_path, path.c_str(), path.size() + 1);
	const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
		die(path.c_str());
	return fd;
}

// One client, one exchange at a time: the least a relay can do.
[[noreturn]] void bare_relay(int listen_fd, int daemon_fd)
{
	static char buf[65536];
	for (;;) {
		sockaddr_un from{};
		socklen_t from_len = sizeof from;
		ssize_t n = recvfrom(listen_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
		if (n < 0 || send(daemon_fd, buf, static_cast<size_t>(n), 0) < 0)
			continue;
		n = recv(daemon_fd, buf, sizeof buf, 0);
		if (n >= 0)
			sendto(listen_fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from), from_len);
	}
}

// The sockets are bound before the fork, so clients can open at once.
pid_t start_bare_relay(const std::string &daemon, const std::string &listen)
{
	const int listen_fd = bound_socket(listen);
	const int daemon_fd = bound_socket(listen + ".link");
	sockaddr_un to{};
	to.sun_family = AF_UNIX;
	memcpy(to.sun_path, daemon.c_str(), daemon.size() + 1);
	if (connect(daemon_fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
		die("connect");
	const pid_t parent = getpid();
	const pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (getppid() != parent)
			_exit(0);
		bare_relay(listen_fd, daemon_fd);
	}
	close(listen_fd);
	close(daemon_fd);
	return pid;
}

// Ends a relay; its processor time in microseconds per exchange it carried.
double end_relay(pid_t pid, int exchanges)
{
	struct rusage used;
	kill(pid, SIGTERM);
	if (wait4(pid, nullptr, 0, &used) != pid)
		die("wait4");
	const double us = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e6 + used.ru_utime.tv_usec +
			  used.ru_stime.tv_usec;
	return us / exchanges;
}

vorn_interface_ctrl *open_or_die(const std::string &path)
{
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(path.c_str());
	if (ctrl == nullptr)
		die("vorn_interface_ctrl_open");
	return ctrl;
}

struct figures {
	double straight, relay, crowded, bare; // medians, us per exchange
	double relay_cpu, bare_cpu;             // us of processor time per exchange
};

figures measure(const char *vornctl, int rounds)
{
	vorn_bench::echo_endpoint daemon;
	const std::string base = vorn_bench::private_path("relay");
	const std::string listen = base, crowded = base + ".crowded", bare = base + ".bare";
	const pid_t relay = start_relay(vornctl, daemon.path(), listen, base + ".pcapng");
	const pid_t crowded_relay = start_relay(vornctl, daemon.path(), crowded, crowded + ".pcapng");
	const pid_t bare_relay = start_bare_relay(daemon.path(), bare);
	vorn_interface_ctrl *ctrl[] = {open_or_die(daemon.path()), open_or_die(listen), open_or_die(crowded),
				       open_or_die(bare)};
	std::vector<vorn_interface_ctrl *> others;
	for (int i = 0; i < other_clients; i++) {
		others.push_back(open_or_die(crowded));
		exchange(others.back());
	}
	std::vector<double> times[4];
	for (int r = 0; r < rounds; r++)
		for (int i = 0; i < 4; i++)
			times[i].push_back(round_us(ctrl[i]));
	for (vorn_interface_ctrl *c : ctrl)
		vorn_interface_ctrl_close(c);
	for (vorn_interface_ctrl *c : others)
		vorn_interface_ctrl_close(c);
	figures f = {median(times[0]), median(times[1]), median(times[2]), median(times[3]), 0, 0};
	f.relay_cpu = end_relay(relay, rounds * exchanges_per_round);
	f.bare_cpu = end_relay(bare_relay, rounds * exchanges_per_round);
	end_relay(crowded_relay, 1);
	for (const std::string &file : {base + ".pcapng", crowded + ".pcapng", bare, bare + ".link"})
		unlink(file.c_str());
	return f;
}

void put(FILE *out, const char *name, const figures &f)
{
	fprintf(out, "\"%s\": {\"straight_us\": %.2f, \"relay_us\": %.2f, \"crowded_relay_us\": %.2f, "
		"\"bare_relay_us\": %.2f, \"relay_cpu_us\": %.2f, \"bare_relay_cpu_us\": %.2f}",
		name, f.straight, f.relay, f.crowded, f.bare, f.relay_cpu, f.bare_cpu);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: capture_overhead VORNCTL ROUNDS OUT\n");
		return 2;
	}
	const int rounds = atoi(argv[2]);
	const figures spread = measure(argv[1], rounds);
	cpu_set_t one;
	CPU_ZERO(&one);
	CPU_SET(sched_getcpu(), &one);
	if (sched_setaffinity(0, sizeof one, &one) != 0)
		die("sched_setaffinity");
	const figures one_cpu = measure(argv[1], rounds);

	FILE *out = fopen(argv[3], "w");
	if (out == nullptr)
		die(argv[3]);
	fprintf(out, "{\"rounds\": %d, \"exchanges_per_round\": %d, \"other_clients\": %d, ", rounds,
		exchanges_per_round, other_clients);
	put(out, "spread", spread);
	fputs(", ", out);
	put(out, "one_cpu", one_cpu);
	fputs("}\n", out);
	fclose(out);
	return 0;
}
