#include "sim_process.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_endpoint.h"
#include "socket_address.h"

namespace vorn_test {

namespace {

// A stale socket file left by a killed simulator exists but refuses
// connections, so only a successful connect tells that the new one serves.
bool serves(const std::string &path)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	const sockaddr_un addr = socket_address(path);
	const bool ok = connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
	close(s);
	return ok;
}

// Built before the fork: the child of a threaded test only execs.
struct argument_vector {
	std::vector<std::string> args;
	std::vector<char *> argv;

	argument_vector(const std::string &path, const std::vector<std::string> &flags)
		: args{sim_program(), "--ctrl", path, "--events-every-ms", "0"}
	{
		args.insert(args.end(), flags.begin(), flags.end());
		for (std::string &a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
	}
};

} // namespace

sim_process::sim_process(const std::vector<std::string> &flags, std::string path)
	: path_(path.empty() ? unique_tmp_path("vorn_sim_process_") : std::move(path))
{
	argument_vector a(path_, flags);
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("fork");
	if (pid_ == 0) {
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, STDOUT_FILENO);
		execv(a.argv[0], a.argv.data());
		_exit(127);
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!serves(path_)) {
		if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_)
			throw std::runtime_error("vornd-sim did not start at " + path_);
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

sim_process::~sim_process()
{
	// After end() the path may already belong to a successor: leave it.
	if (pid_ > 0) {
		kill(pid_, SIGTERM);
		waitpid(pid_, nullptr, 0);
		unlink(path_.c_str());
	}
}

void sim_process::end(int sig)
{
	kill(pid_, sig);
	waitpid(pid_, nullptr, 0);
	pid_ = -1;
}

std::string sim_program()
{
	return VORND_SIM_PATH;
}

} // namespace vorn_test
