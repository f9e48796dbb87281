#include "daemon_process.h"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vorn_reliability {

namespace {

// A stale socket file left by a killed daemon exists but refuses
// connections, so only a successful connect tells that the new one serves.
bool serves(const std::string &path)
{
	const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	path.copy(addr.sun_path, sizeof addr.sun_path - 1);
	const bool ok = connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
	close(s);
	return ok;
}

[[noreturn]] void exec_simulator(const std::string &path, const std::vector<std::string> &flags)
{
	std::vector<std::string> args = {VORND_SIM_PATH, "--ctrl", path, "--events-every-ms", "0"};
	args.insert(args.end(), flags.begin(), flags.end());
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	const int null = open("/dev/null", O_WRONLY);
	dup2(null, STDOUT_FILENO);
	execv(argv[0], argv.data());
	_exit(127);
}

} // namespace

daemon_process::daemon_process(std::string path, std::vector<std::string> flags) : path_(std::move(path))
{
	pid_ = fork();
	if (pid_ < 0)
		throw std::runtime_error("fork");
	if (pid_ == 0)
		exec_simulator(path_, flags);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!serves(path_)) {
		if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) == pid_)
			throw std::runtime_error("vornd-sim did not start at " + path_);
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

daemon_process::~daemon_process()
{
	// After end() the path may already belong to a successor: leave it.
	if (pid_ > 0) {
		kill(pid_, SIGTERM);
		waitpid(pid_, nullptr, 0);
		unlink(path_.c_str());
	}
}

void daemon_process::end(int sig)
{
	kill(pid_, sig);
	waitpid(pid_, nullptr, 0);
	pid_ = -1;
}

} // namespace vorn_reliability
