// SPDX-License-Identifier: MIT
#include "sim_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"
#include "socket_address.h"

namespace vorn_test {

namespace {

constexpr std::string_view private_prefix = "/tmp/vorn_sim_process_";

std::string private_directory()
{
	std::string dir = std::string(private_prefix) + "XXXXXX";
	if (mkdtemp(dir.data()) == nullptr)
		throw std::runtime_error("sim_process: no private directory");
	return dir;
}

// The private directory of an earlier simulator that path is in, if any: a
// successor at the same path shares it, and whichever ends last removes it.
std::string private_directory_of(const std::string &path)
{
	const size_t slash = path.rfind('/');
	return path.compare(0, private_prefix.size(), private_prefix) == 0 ? path.substr(0, slash) : std::string();
}

} // namespace

sim_process::sim_process(const std::vector<std::string> &flags, std::string path)
	: dir_(path.empty() ? private_directory() : private_directory_of(path)),
	  path_(path.empty() ? dir_ + "/vornd.sock" : std::move(path))
{
	launch l{{sim_program(), "--ctrl", path_, "--events-every-ms", "0"}, {}, std::nullopt, false};
	l.argv.insert(l.argv.end(), flags.begin(), flags.end());
	program_ = std::make_unique<launched_program>(l);
	try {
		wait_until_serving(*program_, path_);
	} catch (...) {
		program_.reset();
		remove_directory();
		throw;
	}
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
	remove_directory();
}

void sim_process::remove_directory()
{
	if (dir_.empty() || serves(path_))
		return;
	unlink(path_.c_str()); // left by a simulator that was killed
	rmdir(dir_.c_str());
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
