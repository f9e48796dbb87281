// vornctl: a command-line client of the vorn daemon's control socket.
#include "cleanup.h"
#include "daemon.h"
#include "output.h"
#include "parse.h"

#include <errno.h>
#include <getopt.h>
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
	"  2    usage error\n"
	"  3    no daemon at the socket\n"
	"  4    no answer: none within the daemon's " VORNCTL_SECONDS(VORN_REPLY_WAIT_SEC) ", or within --timeout\n"
	"  5    the daemon's socket stayed busy for " VORNCTL_SECONDS(VORN_SEND_WINDOW_SEC) "\n"
	"  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP; SIGPIPE when the output's reader left)\n";

struct globals {
	const char *socket = nullptr;
	bool simulate = false;
	bool json = false;
	unsigned timeout_sec = 0;
	bool any_socket_owner = false;
};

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

enum { opt_simulate = 256, opt_json, opt_timeout, opt_version, opt_list, opt_trust_owner };

// The global options; the index of the command word, or -1 with r set
// (or 0 when the run is over: help, version, command list).
int parse_globals(int argc, char **argv, globals &g, result &r)
{
	static const struct option longopts[] = {
		{"socket", required_argument, nullptr, 'p'},  {"simulate", no_argument, nullptr, opt_simulate},
		{"json", no_argument, nullptr, opt_json},     {"timeout", required_argument, nullptr, opt_timeout},
		{"help", no_argument, nullptr, 'h'},          {"version", no_argument, nullptr, opt_version},
		{"list-commands", no_argument, nullptr, opt_list},
		{"trust-socket-owner", no_argument, nullptr, opt_trust_owner}, {nullptr, 0, nullptr, 0},
	};
	opterr = 0;
	for (int ch; (ch = getopt_long(argc, argv, "+:p:h", longopts, nullptr)) != -1;) {
		switch (ch) {
		case 'p':
			if (*optarg == '\0') {
				fail(r, exit_usage, "-p: the socket is empty");
				return -1;
			}
			g.socket = optarg;
			break;
		case opt_simulate:
			g.simulate = true;
			break;
		case opt_json:
			g.json = true;
			break;
		case opt_trust_owner:
			g.any_socket_owner = true;
			break;
		case opt_timeout: {
			char *end;
			errno = 0;
			const unsigned long s = strtoul(optarg, &end, 10);
			if (*optarg == '\0' || *optarg == '-' || *end != '\0' || errno != 0 || s < 1 || s > 86400) {
				fail(r, exit_usage, "--timeout must be a number of seconds from 1 to 86400, not '%s'", optarg);
				return -1;
			}
			g.timeout_sec = static_cast<unsigned>(s);
			break;
		}
		case 'h':
			global_help();
			return 0;
		case opt_version:
			printf("vornctl %s\n", VORN_VERSION);
			return 0;
		case opt_list:
			list_commands();
			return 0;
		case ':':
			fail(r, exit_usage, "%s needs a value", argv[optind - 1]);
			return -1;
		default:
			fail(r, exit_usage, "unknown option '%s'", argv[optind - 1]);
			return -1;
		}
	}
	if (g.simulate && g.socket != nullptr) {
		fail(r, exit_usage, "-p and --simulate exclude each other");
		return -1;
	}
	if (optind >= argc) {
		fail(r, exit_usage, "no command given");
		return -1;
	}
	return optind;
}

int run(const globals &g, invocation &inv)
{
	use_socket(g.socket != nullptr ? g.socket : default_socket());
	if (g.any_socket_owner)
		trust_any_socket_owner();
	if (g.simulate && !start_simulator(inv.r))
		return show(inv.cmd->name, inv.r, inv.json);
	run_command(inv);
	end_daemon();
	return inv.r.printed ? inv.r.code : show(inv.cmd->name, inv.r, inv.json);
}

} // namespace

int main(int argc, char **argv)
{
	// Line-buffered, so that each line reaches vornctl's reader as it is printed.
	setvbuf(stdout, nullptr, _IOLBF, 0);
	end_on_signals();

	globals g;
	result r;
	const int at = parse_globals(argc, argv, g, r);
	if (at <= 0) {
		bool json = false;
		for (int i = 1; i < argc && at < 0; i++)
			json = json || strcmp(argv[i], "--json") == 0;
		return at == 0 ? exit_ok : usage_error(nullptr, r, json);
	}

	const char *name = argv[at];
	const subcommand *cmd = find_command(name);
	if (cmd == nullptr) {
		fail(r, exit_usage, "unknown command '%s'", name);
		return usage_error(nullptr, r, g.json);
	}
	// The rpcd plugin protocol speaks JSON alone, failures included.
	invocation inv{cmd, {}, nullptr, 0, {}, g.json || strcmp(cmd->name, "rpcd") == 0, g.timeout_sec, {}};
	bool help = false;
	if (!parse_command(argc - at, argv + at, inv, &help))
		return usage_error(name, inv.r, g.json);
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
