// SPDX-License-Identifier: MIT
#include "dbus_echo.h"

#include "private_dir.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace vorn_bench {

namespace {

// The service claims and registers these names in serve() and the caller addresses them in
// send_call(), so both sides change together; answer_echo() compares the interface and method with
// each incoming call.
constexpr char service_name[] = "net.vorn.BenchEcho";
constexpr char object_path[] = "/net/vorn/BenchEcho";
constexpr char interface_name[] = "net.vorn.BenchEcho";
constexpr char method_name[] = "Echo";

// Takes the error as sd-bus returns it, negated: -2 prints the text of errno 2. Callers reporting
// a libc failure therefore pass -errno.
[[noreturn]] void fail(const char *what, int negative_errno)
{
	fprintf(stderr, "D-Bus echo: %s: %s\n", what, strerror(-negative_errno));
	exit(1);
}

// Zero and positive results pass, since sd-bus uses them for success: run_bus() needs the
// difference between 0 and 1 afterwards.
void check(int r, const char *what)
{
	if (r < 0)
		fail(what, r);
}

// Every connection may own a name and call: only this user can connect at
// all, since the socket lies in the bench's 0700 directory.
void write_config(const std::string &path, const std::string &socket)
{
	FILE *f = fopen(path.c_str(), "w");
	if (f == nullptr)
		fail(path.c_str(), -errno);
	fprintf(f,
		"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
		" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
		"<busconfig>\n"
		"  <listen>unix:path=%s</listen>\n"
		"  <auth>EXTERNAL</auth>\n"
		"  <policy context=\"default\">\n"
		"    <allow send_destination=\"*\"/>\n"
		"    <allow receive_sender=\"*\"/>\n"
		"    <allow own=\"*\"/>\n"
		"  </policy>\n"
		"</busconfig>\n",
		socket.c_str());
	// Buffered text may only reach the disk here, so a failed write can first show up in fclose.
	// The file must be complete before the daemon starts and reads it.
	if (fclose(f) != 0)
		fail(path.c_str(), -errno);
}

// Forks a child that dies with the bench; the parent gets its pid.
pid_t fork_bound_child()
{
	const pid_t parent = getpid();
	const pid_t pid = fork();
	if (pid < 0)
		fail("fork", -errno);
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// The parent may have died between fork and prctl, and then no signal would ever come; a
		// changed parent pid reveals that.
		if (getppid() != parent)
			_exit(0);
	}
	return pid;
}

// Blocks until the child writes on the pipe (it is ready) or exits (EOF).
bool became_ready(int fd)
{
	char byte;
	ssize_t n;
	// A read cut short by a signal is repeated. EOF arrives only once every copy of the write end
	// is closed, so the callers close their own before coming here.
	while ((n = read(fd, &byte, 1)) < 0 && errno == EINTR) {
	}
	close(fd);
	return n == 1;
}

[[noreturn]] void not_started(const char *who)
{
	fprintf(stderr, "D-Bus echo: %s did not start\n", who);
	exit(1);
}

// The daemon prints its address on the pipe once it listens; what it says
// on stderr (warnings of each start) goes to log, shown when it fails.
pid_t start_bus(const std::string &program, const std::string &config, const std::string &log)
{
	int ready[2];
	if (pipe2(ready, O_CLOEXEC) != 0)
		fail("pipe", -errno);
	const pid_t pid = fork_bound_child();
	if (pid == 0) {
		const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		if (log_fd >= 0)
			dup2(log_fd, STDERR_FILENO);
		// Both pipe ends were opened close-on-exec; the write end alone has to survive the exec,
		// because the daemon is told its number. If the exec fails, _exit closes it and the parent
		// sees EOF.
		fcntl(ready[1], F_SETFD, 0);
		const std::string config_arg = "--config-file=" + config;
		const std::string print_arg = "--print-address=" + std::to_string(ready[1]);
		// With --nofork the daemon keeps the pid returned by fork, which end_child() later signals
		// and reaps.
		execl(program.c_str(), program.c_str(), config_arg.c_str(), print_arg.c_str(), "--nofork",
		      "--nopidfile", "--nosyslog", static_cast<char *>(nullptr));
		_exit(127);
	}
	close(ready[1]);
	if (!became_ready(ready[0])) {
		if (FILE *f = fopen(log.c_str(), "r")) {
			char line[512];
			while (fgets(line, sizeof line, f) != nullptr)
				fputs(line, stderr);
			fclose(f);
		}
		not_started(program.c_str());
	}
	return pid;
}

// Starts a connection to the private bus; the handshake finishes later, while the bus is processed
// or a synchronous call waits on it. The caller owns the returned reference.
sd_bus *connect_bus(const std::string &socket)
{
	sd_bus *bus = nullptr;
	check(sd_bus_new(&bus), "sd_bus_new");
	check(sd_bus_set_address(bus, ("unix:path=" + socket).c_str()), "sd_bus_set_address");
	check(sd_bus_set_bus_client(bus, 1), "sd_bus_set_bus_client");
	check(sd_bus_start(bus), "sd_bus_start");
	return bus;
}

// Runs the bus's work until stop() holds; waits when there is none.
template <typename Stop>
void run_bus(sd_bus *bus, Stop stop)
{
	while (!stop()) {
		const int r = sd_bus_process(bus, nullptr);
		check(r, "sd_bus_process");
		// A positive result means something was processed and more may be queued, so the loop
		// tests stop() and processes again. Only 0 allows a wait, here without a time limit.
		if (r == 0)
			check(sd_bus_wait(bus, UINT64_MAX), "sd_bus_wait");
	}
}

int answer_echo(sd_bus_message *m, void *, sd_bus_error *)
{
	// Returning 0 leaves the message to sd-bus's other handling; 1 below marks it as answered.
	if (!sd_bus_message_is_method_call(m, interface_name, method_name))
		return 0;
	const void *bytes = nullptr;
	size_t len = 0;
	sd_bus_message *reply = nullptr;
	check(sd_bus_message_read_array(m, 'y', &bytes, &len), "read the call");
	check(sd_bus_message_new_method_return(m, &reply), "sd_bus_message_new_method_return");
	check(sd_bus_message_append_array(reply, 'y', bytes, len), "append the answer");
	check(sd_bus_send(nullptr, reply, nullptr), "send the answer");
	sd_bus_message_unref(reply);
	return 1;
}

[[noreturn]] void serve(const std::string &socket, int ready)
{
	sd_bus *bus = connect_bus(socket);
	check(sd_bus_add_object(bus, nullptr, object_path, answer_echo, nullptr), "sd_bus_add_object");
	// The name is owned before the ready byte is written, so the first call already finds its
	// destination.
	check(sd_bus_request_name(bus, service_name, 0), "sd_bus_request_name");
	if (write(ready, "x", 1) != 1)
		_exit(1);
	run_bus(bus, [] { return false; });
	_exit(0);
}

pid_t start_service(const std::string &socket)
{
	int ready[2];
	if (pipe2(ready, O_CLOEXEC) != 0)
		fail("pipe", -errno);
	const pid_t pid = fork_bound_child();
	if (pid == 0) {
		close(ready[0]);
		serve(socket, ready[1]);
	}
	close(ready[1]);
	if (!became_ready(ready[0]))
		not_started("the echo service");
	return pid;
}

void end_child(pid_t pid)
{
	// kill() with 0 or a negative pid would signal a whole group of processes.
	if (pid > 0) {
		kill(pid, SIGTERM);
		waitpid(pid, nullptr, 0);
	}
}

// The calls of one run: each answer sends the next while any are left.
struct caller_run {
	sd_bus *bus;
	// Calls not yet sent. With 5 calls and 2 in flight, the first sends leave 3 here and 2
	// outstanding; the run ends with both at 0.
	int to_send;
	int outstanding = 0;
};

constexpr char payload[payload_size] = {};

void send_call(caller_run *run);

int take_answer(sd_bus_message *m, void *self, sd_bus_error *)
{
	if (const sd_bus_error *e = sd_bus_message_get_error(m)) {
		fprintf(stderr, "D-Bus echo: the call failed: %s\n", e->message);
		exit(1);
	}
	const void *bytes = nullptr;
	size_t len = 0;
	check(sd_bus_message_read_array(m, 'y', &bytes, &len), "read the answer");
	if (len != payload_size) {
		fprintf(stderr, "D-Bus echo: an answer of %zu bytes\n", len);
		exit(1);
	}
	auto *run = static_cast<caller_run *>(self);
	run->outstanding--;
	// Refills the place just freed, so outstanding shrinks only once to_send has reached 0.
	send_call(run);
	return 0;
}

void send_call(caller_run *run)
{
	if (run->to_send == 0)
		return;
	sd_bus_message *m = nullptr;
	check(sd_bus_message_new_method_call(run->bus, &m, service_name, object_path, interface_name, method_name),
	      "sd_bus_message_new_method_call");
	check(sd_bus_message_append_array(m, 'y', payload, sizeof payload), "append the payload");
	// Without a slot to hold, the pending call stays with the bus. It keeps a pointer to run,
	// which must outlive the answer. A timeout arrives in take_answer() as an error and ends the
	// bench.
	check(sd_bus_call_async(run->bus, nullptr, m, take_answer, run, 0), "sd_bus_call_async");
	sd_bus_message_unref(m);
	run->to_send--;
	run->outstanding++;
}

} // namespace

dbus_echo::dbus_echo(const std::string &program)
	: config_(private_path("bus.conf")), socket_(private_path("bus")), log_(private_path("bus.log"))
{
	// Each step needs the one before: the daemon reads the config, the service connects to the
	// daemon, and the caller comes last.
	write_config(config_, socket_);
	bus_ = start_bus(program, config_, log_);
	service_ = start_service(socket_);
	caller_ = connect_bus(socket_);
}

dbus_echo::~dbus_echo()
{
	sd_bus_flush_close_unref(caller_);
	end_child(service_);
	end_child(bus_);
	unlink(socket_.c_str());
	unlink(config_.c_str());
	unlink(log_.c_str());
}

double dbus_echo::calls_per_second(int in_flight, int calls)
{
	caller_run run{caller_, calls};
	const auto start = std::chrono::steady_clock::now();
	// If in_flight exceeds calls, the surplus send_call()s return at once: 64 in flight with 10
	// calls sends 10.
	for (int i = 0; i < in_flight; i++)
		send_call(&run);
	run_bus(caller_, [&] { return run.outstanding == 0; });
	const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
	return calls / took.count();
}

} // namespace vorn_bench
