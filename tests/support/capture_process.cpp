// SPDX-License-Identifier: MIT
#include "capture_process.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <sys/epoll.h>
#include <unistd.h>

#include "files.h"
#include "sim_process.h"

namespace vorn_test {

namespace {

// The inodes of the sockets process pid holds open.
std::set<std::string> socket_inodes(pid_t pid)
{
	std::set<std::string> inodes;
	const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return inodes;
	for (const dirent *e; (e = readdir(d)) != nullptr;) {
		char target[256];
		const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
		// readlink() adds no terminating zero, so the length comes from n. Entries that are no
		// links, such as "." and "..", give -1 and so an empty text, which matches nothing.
		const std::string t(target, n > 0 ? static_cast<std::size_t>(n) : 0);
		// A target of "socket:[48213]" has 14 characters: skipping 8 and taking 14 - 9 = 5 leaves
		// "48213".
		if (t.rfind("socket:[", 0) == 0)
			inodes.insert(t.substr(8, t.size() - 9));
	}
	closedir(d);
	return inodes;
}

} // namespace

std::string vornctl_program()
{
	return VORNCTL_PATH;
}

capture_process::capture_process(const std::string &daemon, const std::vector<std::string> &args,
				 const std::vector<std::string> &global)
	: path_(unique_tmp_path("vorn_capture_"))
{
	launch l{{vornctl_program(), "-p", daemon}, {}, std::nullopt, true};
	l.argv.insert(l.argv.end(), global.begin(), global.end());
	for (const char *word : {"capture", "--listen"})
		l.argv.push_back(word);
	l.argv.push_back(path_);
	l.argv.insert(l.argv.end(), args.begin(), args.end());
	program_ = std::make_unique<launched_program>(l);
	wait_until_serving(*program_, path_);
}

capture_process::~capture_process()
{
	// stop() also waits for the child, up to 30 seconds before it is killed, so the destructor can
	// block that long.
	if (!stopped_)
		stop(SIGTERM);
}

std::set<std::string> capture_process::socket_files() const
{
	const std::set<std::string> inodes = socket_inodes(pid());
	std::set<std::string> paths;
	std::ifstream table("/proc/net/unix");
	std::string line;
	std::getline(table, line); // the heading
	while (std::getline(table, line)) {
		std::istringstream fields(line);
		std::string num, refs, proto, flags, type, state, inode, path;
		fields >> num >> refs >> proto >> flags >> type >> state >> inode >> path;
		// The table lists the sockets of other processes too, hence the inode test. Unnamed
		// sockets have no path field and abstract names are shown with a leading '@', so neither
		// passes.
		if (!path.empty() && path[0] == '/' && inodes.count(inode) > 0)
			paths.insert(path);
	}
	return paths;
}

bool capture_process::holding() const
{
	const std::string dir = "/proc/" + std::to_string(pid()) + "/fdinfo";
	DIR *d = opendir(dir.c_str());
	if (d == nullptr)
		return false;
	bool room_wanted = false;
	for (const dirent *e; !room_wanted && (e = readdir(d)) != nullptr;) {
		std::ifstream info(dir + "/" + e->d_name);
		std::string word, value;
		// The mask is hexadecimal: "19" lacks the EPOLLOUT bit (4), "1d" has it. The first match
		// ends both loops.
		while (!room_wanted && info >> word) // an epoll descriptor: "tfd: FD events: HEX ..."
			if (word == "events:" && info >> value)
				room_wanted = (std::stoul(value, nullptr, 16) & EPOLLOUT) != 0;
	}
	closedir(d);
	return room_wanted;
}

finished capture_process::stop(int sig)
{
	// Set before the wait, so that the destructor does not signal and wait a second time.
	stopped_ = true;
	program_->signal(sig);
	return program_->finish(std::chrono::seconds(30));
}

} // namespace vorn_test
