#include "connection.h"

#include "simulator.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vornctl {

namespace {

constexpr const char *usual_socket = "/tmp/vornd.sock";
constexpr int simulated_events_every_ms = 1000; // so that `--simulate monitor` shows some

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
	vorn_interface_ctrl_close(ctrl_);
	if (sim_)
		sim_->stop();
}

vorn_interface_ctrl *daemon_connection::ctrl()
{
	if (ctrl_ == nullptr) {
		errno = 0;
		ctrl_ = vorn_interface_ctrl_open(address_.c_str());
		open_errno_ = errno;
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
