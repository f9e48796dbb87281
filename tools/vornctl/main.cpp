// SPDX-License-Identifier: MIT
// vornctl: a command-line client of the vorn daemon's control socket.
#include "cleanup.h"
#include "daemon/daemon.h"
#include "output/output.h"
#include "table/help.h"
#include "table/parse.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace vornctl;

namespace {

// Where to look after a usage error.
void usage_hint(const char *command)
{
	if (command != nullptr && find_command(command) != nullptr) {
		text_buf line;
		synopsis(*find_command(command), line);
		fprintf(stderr, "usage: vornctl %s\nRun 'vornctl %s --help' for more.\n", line.c_str(), command);
	} else {
		fprintf(stderr, "%s\nRun 'vornctl --help' for the commands.\n", synopsis_line);
	}
}

// A usage error: the one-line error, then where to look.
int usage_error(const char *command, result &r, bool json)
{
	const int code = show(command, r, json);
	usage_hint(command);
	return code;
}

int run(const globals &g, invocation &inv)
{
	use_socket(g.socket);
	if (g.any_socket_owner)
		trust_any_socket_owner();
	if (g.simulate && inv.cmd->daemon && !start_simulator(inv.r))
		return show(inv.cmd->name, inv.r, inv.json);
	run_command(inv);
	end_daemon();
	return inv.r.printed ? inv.r.code : show(inv.cmd->name, inv.r, inv.json);
}

// Whether --json stands anywhere on the line, for a usage error found
// before it was read.
bool json_anywhere(int argc, char **argv)
{
	for (int i = 1; i < argc; i++)
		if (strcmp(argv[i], "--json") == 0)
			return true;
	return false;
}

} // namespace

int main(int argc, char **argv)
{
	// Line-buffered, so that each line reaches vornctl's reader as it is printed.
	setvbuf(stdout, nullptr, _IOLBF, 0);
	end_on_signals();

	globals g;
	result r;
	int at = 0;
	switch (parse_globals(argc, argv, g, &at, r)) {
	case early::go:
		break;
	case early::help: {
		text_buf out;
		global_help(out);
		fputs(out.c_str(), stdout);
		return exit_ok;
	}
	case early::version:
		printf("vornctl %s\n", VORN_VERSION);
		return exit_ok;
	case early::list:
		list_commands();
		return exit_ok;
	case early::failed:
		return usage_error(nullptr, r, json_anywhere(argc, argv));
	}
	const char *name = argv[at];
	const subcommand *cmd = lookup_command(name, r);
	if (cmd == nullptr)
		return usage_error(nullptr, r, json_anywhere(argc, argv));
	invocation inv;
	inv.cmd = cmd;
	bool help = false;
	const bool parsed = parse_command(argc - at, argv + at, g, inv, &help);
	if (parsed && g.simulate && g.socket != nullptr)
		fail(inv.r, exit_usage, "%s: -p and --simulate exclude each other", cmd->name);
	// The rpcd plugin protocol speaks JSON alone, failures included.
	inv.json = g.json || cmd->bridge;
	inv.timeout_sec = g.timeout_sec;
	inv.any_socket_owner = g.any_socket_owner;
	if (!parsed || inv.r.code != exit_ok)
		return usage_error(name, inv.r, json_anywhere(argc, argv));
	if (help) {
		text_buf out;
		command_help(*cmd, out);
		fputs(out.c_str(), stdout);
		return exit_ok;
	}
	const int code = run(g, inv);
	clean_up();
	if (code == exit_usage)
		usage_hint(name);
	return code;
}
