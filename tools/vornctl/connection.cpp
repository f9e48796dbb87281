#include "connection.h"

#include "simulator.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace vornctl {

namespace {

constexpr const char *usual_socket = "/tmp/vornd.sock";
constexpr int simulated_events_every_ms = 1000; // so that `--simulate monitor` shows some

// The client socket file of the open connection. The library's waits carry
// on through signals, so Ctrl-C (or SIGTERM) ends vornctl at once from the
// handler, which removes that file first.
char client_socket_file[sizeof(sockaddr_un::sun_path)];

extern "C" void exit_on_signal(int sig)
{
	if (client_socket_file[0] != '\0')
		unlink(client_socket_file);
	_exit(128 + sig);
}

void end_on_signals()
{
	struct sigaction sa = {};
	sa.sa_handler = exit_on_signal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
}

} // namespace

std::string default_socket()
{
	const char *env = std::getenv("VORN_CTRL");
	return env != nullptr && *env != '\0' ? env : usual_socket;
}

daemon_connection::daemon_connection(const std::string &socket_path, bool simulate)
{
	if (!simulate) {
		address_ = socket_path;
		return;
	}
	vorn_sim::options opts;
	opts.events_every_ms = simulated_events_every_ms;
	sim_ = std::make_unique<vorn_sim::simulator>(opts);
	sim_->start();
	address_ = sim_->address();
}

daemon_connection::~daemon_connection()
{
	client_socket_file[0] = '\0';
	vorn_interface_ctrl_close(ctrl_);
	if (sim_)
		sim_->stop();
}

vorn_interface_ctrl *daemon_connection::ctrl()
{
	if (ctrl_ == nullptr) {
		errno = 0;
		end_on_signals();
		ctrl_ = vorn_interface_ctrl_open(address_.c_str());
		open_errno_ = errno;
		if (ctrl_ != nullptr)
			std::memcpy(client_socket_file, ctrl_->local.sun_path, sizeof client_socket_file);
	}
	return ctrl_;
}

std::string daemon_connection::no_daemon_message() const
{
	std::string msg = "no daemon at " + address_;
	if (open_errno_ != 0)
		msg += std::string(" (") + std::strerror(open_errno_) + ")";
	return msg + "; is vornd running? Use -p SOCKET or set VORN_CTRL for another socket, "
		     "or --simulate to try against a simulated mesh";
}

} // namespace vornctl
