#include "sim_process.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "socket_address.h"

namespace vorn_test {

sim_process::sim_process(const std::vector<std::string> &flags, std::string path)
	: path_(path.empty() ? unique_tmp_path("vorn_sim_process_") : std::move(path))
{
	launch l{{sim_program(), "--ctrl", path_, "--events-every-ms", "0"}, {}, std::nullopt, false};
	l.argv.insert(l.argv.end(), flags.begin(), flags.end());
	program_ = std::make_unique<launched_program>(l);
	wait_until_serving(*program_, path_);
}

void wait_until_serving(launched_program &program, const std::string &address)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!serves(address)) {
		if (std::chrono::steady_clock::now() > deadline || !program.running())
			throw std::runtime_error("nothing started to serve " + address);
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

sim_process::~sim_process()
{
	// After end() the path may already belong to a successor: leave it.
	if (program_) {
		end(SIGTERM);
		unlink(path_.c_str());
	}
}

pid_t sim_process::pid() const
{
	return program_ ? program_->pid() : -1;
}

void sim_process::end(int sig)
{
	program_->signal(sig);
	program_->finish(std::chrono::seconds(20));
	program_.reset();
}

std::string sim_program()
{
	return VORND_SIM_PATH;
}

} // namespace vorn_test
