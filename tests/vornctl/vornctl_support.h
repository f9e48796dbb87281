// What vornctl's tests share: vornctl and other programs started through
// the one launcher, monitor's JSON lines, files, and stand-in programs
// written as shell scripts.
#pragma once

#include "files.h"
#include "launcher.h"
#include "sim_process.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {

inline std::string vornctl_path()
{
	return VORNCTL_PATH;
}

// A program started with its output captured; env: variables set in it
// ("" value: unset).
class child : public launched_program {
public:
	explicit child(std::vector<std::string> argv, std::map<std::string, std::string> env = {})
		: launched_program(launch{std::move(argv), std::move(env), std::nullopt, true})
	{
	}
};

inline finished run(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
		    std::chrono::milliseconds limit = std::chrono::seconds(60))
{
	return run_program(launch{std::move(argv), std::move(env), std::nullopt, true}, limit);
}

// vornctl against the socket at path, with args after the global options.
inline finished vornctl(const std::string &path, const std::vector<std::string> &args,
			std::chrono::milliseconds limit = std::chrono::seconds(60))
{
	std::vector<std::string> argv = {vornctl_path(), "-p", path};
	argv.insert(argv.end(), args.begin(), args.end());
	return run(std::move(argv), {}, limit);
}


// front, then back.
inline std::vector<std::string> with(std::vector<std::string> front, const std::vector<std::string> &back)
{
	front.insert(front.end(), back.begin(), back.end());
	return front;
}

inline std::vector<nlohmann::json> json_lines(const std::string &out)
{
	std::vector<nlohmann::json> lines;
	std::istringstream in(out);
	for (std::string line; std::getline(in, line);)
		lines.push_back(nlohmann::json::parse(line, nullptr, false));
	return lines;
}

inline bool file_exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> file_lines(const std::string &path)
{
	std::vector<std::string> lines;
	std::ifstream in(path);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// An executable /bin/sh script in a directory of its own, removed with it.
class script {
public:
	explicit script(const std::string &body) : dir_(unique_tmp_path("vornctl-script"))
	{
		mkdir(dir_.c_str(), 0700);
		std::ofstream(path()) << "#!/bin/sh\n" << body;
		chmod(path().c_str(), 0700);
	}
	~script()
	{
		for (const char *name : {"/run", "/log", "/gate"})
			unlink((dir_ + name).c_str());
		rmdir(dir_.c_str());
	}
	script(const script &) = delete;
	script &operator=(const script &) = delete;

	std::string path() const { return dir_ + "/run"; }
	// A file beside it, for the script to write (log) or wait for (gate).
	std::string log() const { return dir_ + "/log"; }
	std::string gate() const { return dir_ + "/gate"; }

private:
	std::string dir_;
};

} // namespace vorn_test
