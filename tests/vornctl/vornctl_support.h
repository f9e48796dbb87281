// SPDX-License-Identifier: MIT
// What vornctl's tests share: vornctl and other programs started through
// the one launcher, monitor's JSON lines, files, and stand-in programs
// written as shell scripts.
#pragma once

#include "files.h"
#include "launcher.h"
#include "sim_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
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

// Where the programs under test and the files they read lie.
inline const std::vector<std::string> &build_and_sources()
{
	static const std::vector<std::string> dirs = {VORN_SOURCE_DIR, VORN_BINARY_DIR};
	return dirs;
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

// The rpcd plugin as an image installs it, PREFIX/libexec/rpcd/vorn beside
// PREFIX/bin/vornctl, with its line as built or with extra words put before
// "rpcd" (e.g. --timeout 2); removed with the object.
class installed_plugin {
public:
	explicit installed_plugin(const std::string &before_rpcd = "") : prefix_(make_tmp_dir("rpcd-prefix"))
	{
		chmod(prefix_.c_str(), 0755);
		for (const char *dir : {"/bin", "/libexec", "/libexec/rpcd"})
			mkdir((prefix_ + dir).c_str(), 0755);
		symlink(vornctl_path().c_str(), (prefix_ + "/bin/vornctl").c_str());
		std::string line = read_file(VORN_PLUGIN_PATH);
		const size_t at = line.find(" rpcd \"$@\"");
		if (!before_rpcd.empty() && at != std::string::npos)
			line.insert(at, " " + before_rpcd);
		write_file(path(), line);
		chmod(path().c_str(), 0755);
	}
	~installed_plugin()
	{
		unlink(path().c_str());
		unlink((prefix_ + "/bin/vornctl").c_str());
		for (const char *dir : {"/libexec/rpcd", "/libexec", "/bin", ""})
			rmdir((prefix_ + dir).c_str());
	}
	installed_plugin(const installed_plugin &) = delete;
	installed_plugin &operator=(const installed_plugin &) = delete;

	std::string path() const { return prefix_ + "/libexec/rpcd/vorn"; }

private:
	std::string prefix_;
};

// What rpcd gets from one call of the plugin: its exit code and its output.
struct call_result {
	int exit_code;
	std::string out;
	nlohmann::json doc;
};

// Calls method as rpcd does: `PLUGIN call METHOD`, the arguments on
// standard input, the daemon's socket in VORN_CTRL.
inline call_result plugin_call(const installed_plugin &plugin, const std::string &socket, const std::string &method,
			       const std::string &input, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
	const finished f = run_program(launch{{plugin.path(), "call", method}, {{"VORN_CTRL", socket}}, input, true}, limit);
	return {f.exit_code, f.out, nlohmann::json::parse(f.out, nullptr, false)};
}

// The methods of an ACL group of share/rpcd/acl.d/vorn.json.
inline std::set<std::string> acl_methods(const char *group, const char *access)
{
	std::ifstream in(std::string(VORN_SOURCE_DIR) + "/share/rpcd/acl.d/vorn.json");
	const nlohmann::json acl = nlohmann::json::parse(in);
	std::set<std::string> methods;
	for (const auto &m : acl[group][access]["ubus"]["vorn"])
		methods.insert(m);
	return methods;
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
	explicit script(const std::string &body) : dir_(make_tmp_dir("vornctl-script"))
	{
		std::ofstream(path()) << "#!/bin/sh\n" << body;
		chmod(path().c_str(), 0700);
	}
	~script()
	{
		for (const char *name : {"/run", "/log", "/gate", "/pid"})
			unlink((dir_ + name).c_str());
		rmdir(dir_.c_str());
	}
	script(const script &) = delete;
	script &operator=(const script &) = delete;

	std::string path() const { return dir_ + "/run"; }
	// A file beside it, for the script to write (log) or wait for (gate).
	std::string log() const { return dir_ + "/log"; }
	std::string gate() const { return dir_ + "/gate"; }
	std::string pid_file() const { return dir_ + "/pid"; } // where a script may say its pid

private:
	std::string dir_;
};

// The document vornctl printed; a test failure when it is not JSON.
inline nlohmann::json parse_json(const finished &f)
{
	nlohmann::json doc = nlohmann::json::parse(f.out, nullptr, false);
	EXPECT_FALSE(doc.is_discarded()) << "not JSON: " << f.out << "\nstderr: " << f.err;
	return doc;
}

inline std::string client_socket_of(pid_t pid)
{
	return "/tmp/vorn_ctrl" + std::to_string(pid) + "-1";
}

// Waits until vornctl (pid) has opened its connection.
inline bool wait_for_file(const std::string &path)
{
	for (int i = 0; i < 1000 && !file_exists(path); i++)
		usleep(10000);
	return file_exists(path);
}

// A fresh simulated mesh per test: commands change its state.

// vornd-sim -v logs every command it receives, DETACH included.
class logged_sim {
public:
	explicit logged_sim(const std::vector<std::string> &flags = {})
		: path_(unique_tmp_path("vornd-log")), sim_(with({sim_program(), "--ctrl", path_, "-v"}, flags))
	{
		EXPECT_TRUE(sim_.wait_for_stderr("serving", std::chrono::seconds(20)));
	}
	~logged_sim() { unlink(path_.c_str()); }
	const std::string &path() const { return path_; }
	bool saw(const std::string &text) { return sim_.wait_for_stderr(text, std::chrono::seconds(10)); }
	// The rest of the logged line that holds text, once it came; empty when none did.
	std::string after(const std::string &text)
	{
		for (int tries = 0; saw(text) && tries < 100; tries++) {
			const std::string &log = sim_.stderr_so_far();
			const size_t at = log.find(text) + text.size();
			if (log.find('\n', at) != std::string::npos)
				return log.substr(at, log.find('\n', at) - at);
			sim_.wait_for_stderr("\n\n", std::chrono::milliseconds(100)); // reads what came meanwhile
		}
		return "";
	}

private:
	std::string path_;
	child sim_;
};

// True once pid has ended: no such process, or one only waiting to be
// reaped (a zombie), as a program that is nobody's child here may be.
inline bool process_ended(pid_t pid)
{
	const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
	const size_t paren = stat.rfind(')');
	return paren == std::string::npos || stat.compare(paren, 4, ") Z ") == 0;
}

} // namespace vorn_test
