// `monitor`: attach, print each event with a time stamp until SIGINT or
// SIGTERM (or --count events), then detach.
#include "commands.h"
#include "render.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vornctl {

namespace {

constexpr size_t event_capacity = 4096;

// The signal may reach any thread (the simulator has one), so the handler
// only writes to a pipe that the monitor loop polls beside the connection.
int stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int)
{
	const int saved = errno;
	const char byte = 1;
	[[maybe_unused]] const ssize_t n = write(stop_pipe[1], &byte, 1);
	errno = saved;
}

class stop_signals {
public:
	stop_signals()
	{
		ok_ = pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
		struct sigaction sa = {};
		sa.sa_handler = on_stop_signal;
		sigemptyset(&sa.sa_mask);
		sigaction(SIGINT, &sa, &old_int_);
		sigaction(SIGTERM, &sa, &old_term_);
	}
	~stop_signals()
	{
		sigaction(SIGINT, &old_int_, nullptr);
		sigaction(SIGTERM, &old_term_, nullptr);
		close(stop_pipe[0]);
		close(stop_pipe[1]);
	}
	stop_signals(const stop_signals &) = delete;
	stop_signals &operator=(const stop_signals &) = delete;

	bool ok() const { return ok_; }
	int fd() const { return stop_pipe[0]; }

private:
	bool ok_;
	struct sigaction old_int_ = {};
	struct sigaction old_term_ = {};
};

void print_event(const std::string &datagram, bool json)
{
	const bool event = !datagram.empty() && datagram[0] == '<';
	const std::string text = escape_bytes(datagram);
	if (json) {
		nlohmann::ordered_json line = {{"time", timestamp_now()}, {"event", event}, {"text", text}};
		std::fputs((line.dump() + "\n").c_str(), stdout);
	} else {
		std::printf("%s  %s%s\n", timestamp_now().c_str(), event ? "" : "(not an event) ", text.c_str());
	}
	std::fflush(stdout);
}

// Prints the datagrams waiting now; false once count of them were shown.
bool drain(vorn_interface_ctrl *ctrl, bool json, long count, long &shown)
{
	std::string buf(event_capacity, '\0');
	for (;;) {
		size_t len = buf.size();
		if (vorn_interface_ctrl_recv(ctrl, buf.data(), &len) < 0)
			return true;
		print_event(buf.substr(0, len), json);
		if (++shown == count)
			return false;
	}
}

// An answer other than "OK\n" leaves errno 0: the daemon refused; otherwise
// errno tells what failed (a daemon that went away refuses the send).
outcome registration_outcome(int rc, const char *word)
{
	const int err = errno;
	outcome o = from_result(rc, err, std::string("monitor: ") + word);
	if (rc == -1 && err == 0)
		o.error = std::string("monitor: the daemon refused ") + word;
	return o;
}

// Prints events until a stop signal or count of them; the signals end a
// wait here, while the exchanges of ATTACH and DETACH are left to the
// process-wide handler that ends vornctl at once.
long print_events(vorn_interface_ctrl *ctrl, const stop_signals &signals, bool json, long count)
{
	long shown = 0;
	bool going = count != 0;
	while (going) {
		struct pollfd fds[2] = {{vorn_interface_ctrl_get_fd(ctrl), POLLIN, 0}, {signals.fd(), POLLIN, 0}};
		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			break;
		}
		if (fds[1].revents != 0)
			break;
		if (fds[0].revents != 0)
			going = drain(ctrl, json, count, shown);
	}
	return shown;
}

outcome monitor(vorn_interface_ctrl *ctrl, bool json, long count)
{
	errno = 0;
	int rc = vorn_interface_ctrl_attach(ctrl);
	if (rc != 0)
		return registration_outcome(rc, "ATTACH");
	if (!json)
		std::fprintf(stderr, "attached; waiting for events (Ctrl-C ends)\n");

	long shown = 0;
	{
		const stop_signals signals;
		if (!signals.ok())
			return failure(exit_failed, "monitor: cannot set up signal handling");
		shown = print_events(ctrl, signals, json, count);
	}

	errno = 0;
	rc = vorn_interface_ctrl_detach(ctrl);
	outcome o = rc == 0 ? outcome{} : registration_outcome(rc, "DETACH");
	o.data["events"] = shown;
	o.json_lines = true;
	if (!json)
		std::fprintf(stderr, "detached after %ld event%s\n", shown, shown == 1 ? "" : "s");
	return o;
}

} // namespace

void add_monitor(registry &reg)
{
	auto count = std::make_shared<long>(-1);
	CLI::App *sub = reg.add("monitor", "print the daemon's events until Ctrl-C (ATTACH, DETACH)", [count](context &ctx) {
		return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) { return monitor(ctrl, ctx.json, *count); });
	});
	sub->add_option("--count,-n", *count, "stop after this many events")->check(CLI::Range(1L, 1000000000L));
}

} // namespace vornctl
