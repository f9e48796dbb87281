// vornctl: a command-line client of the vorn daemon's control socket.
#include "cleanup.h"
#include "daemon.h"
#include "output.h"
#include "parse.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace vornctl;

namespace {

constexpr char synopsis_line[] = "usage: vornctl [-p SOCKET | --simulate] [--json] [--timeout SECONDS] COMMAND [ARGS]\n";

constexpr char exit_status_text[] =
	"Exit status:\n"
	"  0    success\n"
	"  1    the daemon refused the command (its reason on stderr), or the command failed\n"
	"  2    usage error: a missing, malformed or over-long argument, an unknown command\n"
	"       or option\n"
	"  3    no daemon at the socket, or --simulate could not start vornd-sim; for\n"
	"       monitor --no-reconnect, the daemon went away\n"
	"  4    no answer: none within the daemon's 10 s, or within --timeout; scan-result\n"
	"       got the waiting answer to all of its 60 polls; wait saw none of its events\n"
	"  5    the daemon's socket stayed busy for 5 s\n"
	"  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP; SIGPIPE when the output's reader left)\n";

void global_help()
{
	text_buf out;
	out.printf("%s\nQuery and control the vorn Multi-AP daemon through its control socket.\n\n", synopsis_line);
	out.printf("Global options:\n"
		   "  -p, --socket SOCKET  the daemon's control socket, or @abstract:NAME\n"
		   "                       (default: $VORN_CTRL, else /tmp/vornd.sock)\n"
		   "  --simulate           run against a simulated mesh (vornd-sim) started for the command\n"
		   "  --json               print one JSON document (monitor: one object per line)\n"
		   "  --timeout SECONDS    give up with exit 4 when the command has waited this long\n"
		   "  --trust-socket-owner talk to a daemon socket of a user other than root or you\n"
		   "  -h, --help           this text; after a command, that command's help\n"
		   "  --version            the version\n"
		   "  --list-commands      one line per command: name, synopsis, whether it changes the\n"
		   "                       daemon's state, summary; tab-separated\n");
	int count;
	const subcommand *table = commands(&count);
	const char *group = nullptr;
	constexpr size_t column = 44;
	for (int i = 0; i < count; i++) {
		if (group == nullptr || strcmp(group, table[i].group) != 0) {
			group = table[i].group;
			out.printf("\n%s:\n", group);
		}
		out.printf("  ");
		synopsis(table[i], out);
		if (out.size() > 0 && strlen(strrchr(out.c_str(), '\n')) > column)
			out.printf("\n");
		out.pad_to(column);
		out.printf("%s\n", table[i].summary);
	}
	out.printf("\n%s\nRun 'vornctl COMMAND --help' for one command; see vornctl(1).\n", exit_status_text);
	fputs(out.c_str(), stdout);
}

void list_commands()
{
	int count;
	const subcommand *table = commands(&count);
	for (int i = 0; i < count; i++) {
		text_buf line;
		synopsis(table[i], line);
		printf("%s\t%s\t%s\t%s\n", table[i].name, line.c_str(), table[i].changes_state ? "changes" : "reads",
		       table[i].summary);
	}
}

// Where to look after a usage error.
void usage_hint(const char *command)
{
	if (command != nullptr && find_command(command) != nullptr) {
		text_buf line;
		synopsis(*find_command(command), line);
		fprintf(stderr, "usage: vornctl %s\nRun 'vornctl %s --help' for more.\n", line.c_str(), command);
	} else {
		fprintf(stderr, "%sRun 'vornctl --help' for the commands.\n", synopsis_line);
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
	use_socket(g.socket != nullptr ? g.socket : default_socket());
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
	case early::help:
		global_help();
		return exit_ok;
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
