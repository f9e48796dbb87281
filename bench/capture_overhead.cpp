// What `vornctl capture` adds to one exchange: GET role round trips to the
// echo endpoint, straight and through the relay (recording to a file),
// in alternating rounds; prints the medians and their difference.
//
//   capture_overhead VORNCTL [ROUNDS]
#include "echo_endpoint.h"

#include "vorn_interface.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int exchanges_per_round = 2000;
constexpr double goal_us = 25;

[[noreturn]] void die(const char *what)
{
	perror(what);
	exit(1);
}

// Microseconds per exchange over one round on a connection to address.
double round_us(vorn_interface_ctrl *ctrl)
{
	const auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < exchanges_per_round; i++) {
		char reply[16];
		size_t len = sizeof reply;
		if (vorn_interface_ctrl_request(ctrl, "GET role", 8, reply, &len, nullptr) != 0 || len != 1)
			die("exchange");
	}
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

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: capture_overhead VORNCTL [ROUNDS]\n");
		return 2;
	}
	const int rounds = argc > 2 ? atoi(argv[2]) : 30;
	vorn_bench::echo_endpoint daemon;
	const std::string listen = "/tmp/vorn_bench_capture" + std::to_string(getpid());
	const std::string file = listen + ".pcapng";
	const pid_t relay = start_relay(argv[1], daemon.path(), listen, file);
	vorn_interface_ctrl *direct = vorn_interface_ctrl_open(daemon.path().c_str());
	vorn_interface_ctrl *relayed = vorn_interface_ctrl_open(listen.c_str());
	if (direct == nullptr || relayed == nullptr)
		die("vorn_interface_ctrl_open");
	std::vector<double> straight, through;
	for (int r = 0; r < rounds; r++) {
		straight.push_back(round_us(direct));
		through.push_back(round_us(relayed));
	}
	vorn_interface_ctrl_close(direct);
	vorn_interface_ctrl_close(relayed);
	kill(relay, SIGTERM);
	waitpid(relay, nullptr, 0);
	unlink(file.c_str());
	// The relay is the only child reaped: its own processor time, apart
	// from the wake-ups and switches the extra hops cost.
	struct rusage used;
	getrusage(RUSAGE_CHILDREN, &used);
	const double cpu_us = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e6 + used.ru_utime.tv_usec +
			      used.ru_stime.tv_usec;
	const double added = median(through) - median(straight);
	printf("capture relay: %.1f us per exchange straight, %.1f us through the relay (recording): "
	       "%.1f us added (goal: at most %.0f); the relay's own processor time %.1f us per exchange\n",
	       median(straight), median(through), added, goal_us, cpu_us / (rounds * exchanges_per_round));
	return 0;
}
