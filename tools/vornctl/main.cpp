// vornctl: a command-line client of the vorn daemon's control socket.
#include "commands.h"

#include <cstdio>
#include <stdexcept>

namespace {

using namespace vornctl;

const char *footer = R"(Socket: -p SOCKET, else $VORN_CTRL, else /tmp/vornd.sock; "@abstract:NAME" names an
abstract socket. --simulate runs the command against a simulated mesh in this process.

Exit status:
  0  success
  1  the daemon refused the command, or it failed (commands whose answer is only
     checked for "OK", and clients, report a missing answer here too)
  2  usage error
  3  no daemon at the socket
  4  the daemon did not answer within 10 s
  5  the daemon's socket stayed busy for 5 s

See vornctl(1).)";

struct globals {
	std::string socket = default_socket();
	bool simulate = false;
	bool json = false;
};

void add_globals(CLI::App &app, globals &g)
{
	auto *socket = app.add_option("-p,--socket", g.socket, "the daemon's control socket")->capture_default_str();
	app.add_flag("--simulate", g.simulate, "run against an in-process simulated daemon")->excludes(socket);
	app.add_flag("--json", g.json, "print one JSON document on standard output");
	app.require_subcommand(1);
	app.fallthrough();
}

const char *synopsis = "Usage: vornctl [-p SOCKET | --simulate] [--json] COMMAND [ARGS]\n"
			"Run 'vornctl --help' for the commands, 'vornctl COMMAND --help' for one.\n";

// The error, then the usage of the subcommand it concerns, else the synopsis.
int usage_error(const CLI::App &app, const CLI::ParseError &e, bool json)
{
	const auto subs = app.get_subcommands();
	const std::string usage = subs.empty() ? synopsis : subs.front()->help();
	// A word that names no command is left over, and the parser only
	// misses the command.
	const auto left = app.remaining();
	const std::string error = subs.empty() && !left.empty() ? "unknown command '" + left.front() + "'" : e.what();
	std::fprintf(stderr, "vornctl: %s\n%s", error.c_str(), usage.c_str());
	if (json) {
		nlohmann::ordered_json doc;
		if (!subs.empty())
			doc["command"] = subs.front()->get_name();
		doc["ok"] = false;
		doc["exit_code"] = exit_usage;
		doc["error"] = error;
		std::printf("%s\n", doc.dump().c_str());
	}
	return exit_usage;
}

} // namespace

int main(int argc, char **argv)
{
	// Line-buffered, so that the library's lines reach vornctl's reader as they are printed.
	std::setvbuf(stdout, nullptr, _IOLBF, 0);

	CLI::App app{"vornctl: query and control the vorn Multi-AP daemon", "vornctl"};
	globals g;
	add_globals(app, g);
	registry reg(app);
	add_overview_commands(reg);
	add_query_commands(reg);
	add_dump_commands(reg);
	add_setting_commands(reg);
	add_scan_commands(reg);
	add_local_commands(reg);
	add_monitor(reg);
	app.footer(footer); // after the subcommands, which would inherit it

	try {
		app.parse(argc, argv);
	} catch (const CLI::CallForHelp &e) {
		return app.exit(e);
	} catch (const CLI::CallForAllHelp &e) {
		return app.exit(e);
	} catch (const CLI::ParseError &e) {
		return usage_error(app, e, g.json);
	}

	const std::string name = app.get_subcommands().front()->get_name();
	try {
		daemon_connection daemon(g.socket, g.simulate);
		context ctx{daemon, g.json};
		outcome o = (*reg.parsed())(ctx);
		if (o.code == exit_usage)
			o.error += "\n" + app.get_subcommands().front()->help();
		return show(name, o, g.json);
	} catch (const std::exception &e) {
		return show(name, failure(exit_failed, std::string("cannot start the simulator: ") + e.what()), g.json);
	}
}
