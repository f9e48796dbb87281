// SPDX-License-Identifier: MIT
// vornd-sim: a simulated vorn daemon on a control socket, for running and
// testing management programs without a router.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "settings.h"
#include "simulator.h"

namespace {

constexpr const char *default_ctrl_path = "/tmp/vornd.sock";
constexpr int default_events_every_ms = 2000;
// events_every_ms until an option or the scenario sets it.
constexpr int events_every_ms_unset = -1;

vorn_sim::simulator *running = nullptr;

void on_stop_signal(int)
{
	if (running)
		running->stop();
}

void on_resume_signal(int)
{
	if (running)
		running->resume();
}

void usage(std::FILE *out)
{
	std::fprintf(out,
		"usage: vornd-sim [options]\n"
		"Serves a simulated vorn daemon on a Unix datagram control socket until\n"
		"SIGINT or SIGTERM; SIGUSR1 ends a stall. See docs/simulator.md.\n\n"
		"  --ctrl PATH             socket path, or @abstract:NAME\n"
		"                          (default %s)\n"
		"  --ctrl-private          the socket in a new directory of mode 0700, removed at\n"
		"                          the end\n"
		"  --scenario FILE         apply the \"key value\" lines of FILE\n"
		"  --replay FILE           answer from a capture of vornctl capture, and send its\n"
		"                          events\n"
		"  --replay-speed X        send the capture's events X times as fast (default 1)\n"
		"                          (a replay sends the capture's events alone: give\n"
		"                          --events-every-ms to add the simulator's own)\n"
		"  -v                      same as --verbose\n"
		"  -h, --help              this text\n"
		"  --version               the version\n"
		"Settings (--key VALUE or --key=VALUE; [SIM]: also \"SIM key value\" at run time;\n"
		"events-every-ms defaults to %d here, 0 with --replay):\n%s",
		default_ctrl_path, default_events_every_ms, vorn_sim::settings_help().c_str());
}

// Maps a flag to its setting key: events-every-ms becomes events_every_ms, so either spelling
// reaches the same setting.
std::string setting_key(std::string flag)
{
	for (char &c : flag)
		c = c == '-' ? '_' : c;
	return flag;
}

// The program's own options besides the settings, as setting keys.
bool is_own_option(const std::string &key)
{
	return key == "ctrl" || key == "scenario" || key == "replay" || key == "replay_speed";
}

std::string flag_name(std::string key)
{
	for (char &c : key)
		c = c == '_' ? '-' : c;
	return "--" + key;
}

// An option that is neither a setting nor the program's own, with the
// nearest one when it is close.
std::string unknown_option(const std::string &arg, const std::string &key)
{
	const std::string near =
		vorn_sim::nearest_setting(key, {"ctrl", "ctrl_private", "scenario", "replay", "replay_speed", "help", "version"});
	if (near.empty())
		return "unknown option " + arg + " (vornd-sim --help lists them)";
	return "unknown option " + arg + "; did you mean " + flag_name(near) + "?";
}

// A setting's error as the command line names it: "--agents expects ...".
std::string as_option(const std::string &err, const std::string &key)
{
	if (err.rfind(key + " ", 0) != 0)
		return err;
	return flag_name(key) + err.substr(key.size());
}

std::string set_replay_speed(vorn_sim::options &opts, const std::string &value)
{
	char *end = nullptr;
	const double x = std::strtod(value.c_str(), &end);
	// The negated range also refuses NaN, which strtod accepts: comparisons with NaN are false.
	// Testing *end refuses trailing text, as in 2x.
	if (value.empty() || *end != '\0' || !(x >= 0.001 && x <= 1000))
		return "--replay-speed expects a factor from 0.001 to 1000, not " + value;
	opts.replay_speed = x;
	return "";
}

// Applies argv to opts; "" or what was wrong.
std::string parse_args(int argc, char **argv, vorn_sim::options &opts, bool &help, bool &version)
{
	for (int i = 1; i < argc; ++i) {
		std::string arg = argv[i];
		if (arg == "-h" || arg == "--help") {
			help = true;
			continue;
		}
		if (arg == "--version") {
			version = true;
			continue;
		}
		if (arg == "-v")
			arg = "--verbose";
		if (arg == "--ctrl-private") {
			opts.ctrl_path.clear(); // the simulator's own private directory
			continue;
		}
		if (arg.rfind("--", 0) != 0)
			return "unexpected argument " + arg;
		std::string name = arg.substr(2), value;
		const auto eq = name.find('=');
		const bool has_value = eq != std::string::npos;
		if (has_value) {
			value = name.substr(eq + 1);
			name.resize(eq);
		}
		const std::string key = setting_key(name);
		if (!is_own_option(key) && !vorn_sim::is_setting(key))
			return unknown_option(arg.substr(0, arg.find('=')), key);
		if (!has_value && vorn_sim::is_flag_setting(key)) {
			value = "on";
		} else if (!has_value) {
			if (i + 1 >= argc)
				return "--" + name + " expects a value";
			value = argv[++i];
		}
		std::string err;
		if (key == "ctrl")
			opts.ctrl_path = value;
		else if (key == "scenario")
			err = vorn_sim::apply_scenario_file(opts, value);
		else if (key == "replay")
			opts.replay_path = value;
		else if (key == "replay_speed")
			err = set_replay_speed(opts, value);
		else
			err = as_option(vorn_sim::apply_setting(opts, key, value), key);
		if (!err.empty())
			return err;
	}
	return "";
}

void install_signals()
{
	// The braces zero sa_flags too. SA_RESTART is therefore off, and a wait that a signal
	// interrupts can return with EINTR instead of going on.
	struct sigaction sa {};
	sa.sa_handler = on_stop_signal;
	sigemptyset(&sa.sa_mask);
	sigaction(SIGINT, &sa, nullptr);
	sigaction(SIGTERM, &sa, nullptr);
	sa.sa_handler = on_resume_signal;
	sigaction(SIGUSR1, &sa, nullptr);
}

} // namespace

int main(int argc, char **argv)
{
	vorn_sim::options opts;
	opts.ctrl_path = default_ctrl_path;
	opts.events_every_ms = events_every_ms_unset;
	bool help = false;
	bool version = false;
	const std::string err = parse_args(argc, argv, opts, help, version);
	if (opts.events_every_ms == events_every_ms_unset)
		opts.events_every_ms = opts.replay_path.empty() ? default_events_every_ms : 0;
	if (version) {
		std::printf("vornd-sim %s\n", VORN_VERSION);
		return 0;
	}
	if (help) {
		usage(stdout);
		return 0;
	}
	if (!err.empty()) {
		// One line: the usage would push the reason out of sight.
		std::fprintf(stderr, "vornd-sim: %s\n", err.c_str());
		return 2;
	}
	// The signals wait until the simulator exists: a client may find its
	// socket served, and signal it, before the line below says so.
	sigset_t signals, before;
	sigemptyset(&signals);
	for (int sig : {SIGINT, SIGTERM, SIGUSR1})
		sigaddset(&signals, sig);
	sigprocmask(SIG_BLOCK, &signals, &before);
	install_signals();
	try {
		vorn_sim::simulator sim(opts);
		running = &sim;
		sigprocmask(SIG_SETMASK, &before, nullptr);
		std::fprintf(stderr, "vornd-sim: serving %s\n", sim.address().c_str());
		const int rc = sim.run();
		running = nullptr;
		return rc;
	} catch (const std::exception &e) {
		std::fprintf(stderr, "%s\n", e.what());
		return 1;
	}
}
