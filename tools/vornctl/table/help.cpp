// SPDX-License-Identifier: MIT
#include "table/help.h"

#include "exit_codes.h"
#include "handlers/handlers.h"
#include "table/parse.h"
#include "output/decode.h"
#include "output/events.h"
#include "output/topology.h"

#include <stdio.h>
#include <string.h>

namespace vornctl {

const char synopsis_line[] = "usage: vornctl [-p SOCKET | --simulate] [--json] [--timeout SECONDS] COMMAND ...";

namespace {

constexpr char exit_status_text[] =
	"Exit status:\n"
	"  0    success\n"
	"  1    the daemon refused the command (its reason on stderr), or the command\n"
	"       failed\n"
	"  2    usage error: a missing, malformed or over-long argument, an\n"
	"       unknown command or option\n"
	"  3    no daemon at the socket, or --simulate could not start vornd-sim; for\n"
	"       monitor --no-reconnect, the daemon went away\n"
	"  4    no answer: none within the daemon's " VORNCTL_SECONDS(VORN_REPLY_WAIT_SEC) ", or within --timeout;\n"
	"       scan-result got the waiting answer to all of its " VORNCTL_NUMBER(VORN_SCAN_MAX_POLLS) " polls; wait saw\n"
	"       none of its events (monitor and capture end with 0 at their --timeout)\n"
	"  5    the daemon's socket stayed busy for " VORNCTL_SECONDS(VORN_SEND_WINDOW_SEC) "\n"
	"  128+N  ended by signal N (SIGINT, SIGTERM, SIGHUP; SIGPIPE when the output's\n"
	"       reader left)\n";

} // namespace

void global_help(text_buf &out)
{
	out.printf("%s\n\nQuery and control the vorn Multi-AP daemon through its control socket.\n\n", synopsis_line);
	out.printf("Global options, before or after the command:\n"
		   "  -p, --socket SOCKET  the daemon's control socket, or @abstract:NAME; at most\n"
		   "                       107 characters (default: $VORN_CTRL, else\n"
		   "                       /tmp/vornd.sock)\n"
		   "  --simulate           run against a simulated mesh (vornd-sim) started for the\n"
		   "                       command\n"
		   "  --json               print one JSON document (monitor: one object per line)\n"
		   "  --timeout SECONDS    end the run after this long (exit 4; monitor and capture\n"
		   "                       end as at their --count or --duration, exit 0)\n"
		   "  --trust-socket-owner talk to a daemon socket of a user other than root or you\n"
		   "  -h, --help           this text; after a command, that command's help\n"
		   "  --version            the version\n"
		   "  --list-commands      one line per command: name, synopsis, whether it changes\n"
		   "                       the daemon's state, summary; tab-separated\n");
	int count;
	const subcommand *table = commands(&count);
	const char *group = nullptr;
	constexpr size_t column = 38;
	for (int i = 0; i < count; i++) {
		if (group == nullptr || strcmp(group, table[i].group) != 0) {
			group = table[i].group;
			out.printf("\n%s:\n", group);
		}
		text_buf line;
		synopsis(table[i], line);
		out.printf("  ");
		out.wrap(line.c_str(), usage_indent);
		if (out.column() + 2 > column)
			out.printf("\n");
		out.pad_to(column);
		out.wrap(table[i].summary, column);
		out.printf("\n");
	}
	out.printf("\n%s\nRun 'vornctl help COMMAND' for one command, 'vornctl help %s' for the status\ncodes; see vornctl(1).\n",
		   exit_status_text, values_topic);
}

void list_commands()
{
	int count;
	const subcommand *table = commands(&count);
	for (int i = 0; i < count; i++) {
		text_buf line;
		synopsis(table[i], line);
		printf("%s\t%s\t%s\t%s\n", table[i].name, line.c_str(), state_word(table[i]), table[i].summary);
	}
}

const char values_topic[] = "values";

namespace {

// `help values`: the status codes, and with --json the table as a list.
void values_help(result &r)
{
	r.text.wrap("The codes of role, conn-status, bh-status and bh-type (and status), as the daemon "
		    "sends them and vornctl names them; vornd-sim implements these:",
		    0);
	r.text.printf("\n\n");
	json_object *list = json_object_new_array();
	for (size_t i = 0; status_value_at(i) != nullptr; i++) {
		const status_value &v = *status_value_at(i);
		r.text.printf("  %-11s %d  %-12s ", v.member, v.code, v.name);
		r.text.wrap(v.meaning, r.text.column());
		r.text.printf("\n");
		json_object *o = json_object_new_object();
		json_object_object_add(o, "member", json_object_new_string(v.member));
		json_object_object_add(o, "code", json_object_new_int(v.code));
		json_object_object_add(o, "name", json_object_new_string(v.name));
		json_object_object_add(o, "meaning", json_object_new_string(v.meaning));
		json_object_array_add(list, o);
	}
	put(r, "values", list);
}

} // namespace

// With --json the document's help member holds the text as people read it.
void run_help(invocation &inv)
{
	const char *name = inv.get("COMMAND");
	if (name != nullptr && strcmp(name, values_topic) == 0) {
		values_help(inv.r);
		put_str(inv.r, "help", inv.r.text.c_str());
		return;
	}
	const subcommand *c = name != nullptr ? lookup_command(name, inv.r) : nullptr;
	if (name != nullptr && c == nullptr) {
		inv.r.code = exit_usage;
		return;
	}
	if (c != nullptr)
		command_help(*c, inv.r.text);
	else
		global_help(inv.r.text);
	put_str(inv.r, "help", inv.r.text.c_str());
}

namespace {

// The words of a value that its type does not give: the table's names.
void offered_words(const arg_def &a, text_buf &out)
{
	int count;
	const subcommand *table = commands(&count);
	const char *gap = "";
	switch (a.offers) {
	case offer::by_type:
		return;
	case offer::bands:
		for (int i = 0; *band_name(i) != '\0'; i++, gap = " ")
			out.printf("%s%s", gap, band_name(i));
		return;
	case offer::events:
		for (size_t i = 0; documented_event(i) != nullptr; i++, gap = " ")
			out.printf("%s%s", gap, documented_event(i));
		return;
	case offer::commands:
		for (int i = 0; i < count; i++)
			out.printf("%s ", table[i].name);
		out.printf("%s", values_topic);
		return;
	case offer::methods:
		// The bridge's methods: the commands it offers, '_' for '-'.
		for (int i = 0; i < count; i++) {
			if (table[i].not_a_method)
				continue;
			out.printf("%s", gap);
			for (const char *c = table[i].name; *c != '\0'; c++)
				out.append(*c == '-' ? "_" : c, 1);
			gap = " ";
		}
		return;
	}
}

// The words bash offers for a value of arg's type; a generator of compgen
// or a word list. Only a path completes to file names.
void completion_of(const arg_def &a, text_buf &out)
{
	if (a.offers != offer::by_type) {
		out.printf("-W '");
		offered_words(a, out);
		out.printf("'");
		return;
	}
	switch (a.type) {
	case arg_type::choice:
		out.printf("-W '");
		for (const char *const *c = a.choices; *c != nullptr; c++)
			out.printf("%s%s", c == a.choices ? "" : " ", *c);
		out.printf("'");
		return;
	case arg_type::device:
		out.printf("-W \"$(_vornctl_devices)\"");
		return;
	case arg_type::program:
		out.printf("-c");
		return;
	case arg_type::path:
		out.printf("-f");
		return;
	default:
		out.printf("-W ''");
		return;
	}
}

// What a value's completion sets before it: file names are shown as such.
const char *completion_options(const arg_def &a)
{
	return a.type == arg_type::path && a.offers == offer::by_type ? "compopt -o filenames 2>/dev/null; " : "";
}

// One command's case: its options, what each option's value and each
// argument (by position; the last repeats for words) completes to.
void command_case(const subcommand &c, text_buf &out)
{
	out.printf("\t%s)\n\t\topts='", c.name);
	for (int i = 0; i < c.option_count; i++)
		out.printf("--%s ", c.options[i].name);
	out.printf("--help'\n\t\tcase $prev in\n");
	for (int i = 0; i < c.option_count; i++) {
		if (c.options[i].is_flag())
			continue;
		out.printf("\t\t--%s", c.options[i].name);
		if (c.options[i].short_name != 0)
			out.printf("|-%c", c.options[i].short_name);
		out.printf(") %sCOMPREPLY=($(compgen ", completion_options(c.options[i].value));
		completion_of(c.options[i].value, out);
		out.printf(" -- \"$cur\")); return ;;\n");
	}
	out.printf("\t\tesac\n\t\tcase $arg in\n");
	for (int i = 0; i < c.arg_count; i++) {
		out.printf(c.args[i].type == arg_type::words ? "\t\t*)" : "\t\t%d)", i);
		out.printf(" %swords=$(compgen ", completion_options(c.args[i]));
		completion_of(c.args[i], out);
		out.printf(" -- \"$cur\") ;;\n");
	}
	out.printf("\t\tesac ;;\n");
}

void bash_script(text_buf &out)
{
	int count, nglobals;
	const subcommand *table = commands(&count);
	const option_def *globals = global_options(&nglobals);
	out.printf("# bash completion for vornctl; made by `vornctl completion bash`\n\n"
		   "# The names of the devices the daemon reports, asked by the program\n"
		   "# being completed (build/tools/vornctl/vornctl as well as the one on\n"
		   "# the PATH) of the daemon on the line's -p or --simulate.\n"
		   "_vornctl_devices()\n{\n"
		   "\t\"${_vornctl_program/#\\~/$HOME}\" \"${_vornctl_daemon[@]}\" completion devices 2>/dev/null\n}\n\n"
		   "_vornctl()\n{\n"
		   "\tlocal cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
		   "\tlocal cmd= arg=0 i w opts words=\n\t_vornctl_daemon=()\n\t_vornctl_program=${COMP_WORDS[0]}\n"
		   "\tfor ((i = 1; i < COMP_CWORD; i++)); do\n\t\tw=${COMP_WORDS[i]}\n\t\tcase $w in\n"
		   "\t\t-p|--socket) _vornctl_daemon+=(-p \"${COMP_WORDS[i+1]}\"); i=$((i + 1)) ;;\n"
		   "\t\t--simulate) _vornctl_daemon+=(--simulate) ;;\n"
		   "\t\t--timeout) i=$((i + 1)) ;;\n");
	// A command's own option with a value: its value is no argument.
	out.printf("\t\t");
	bool first = true;
	for (int c = 0; c < count; c++)
		for (int i = 0; i < table[c].option_count; i++)
			if (!table[c].options[i].is_flag()) {
				out.printf("%s--%s", first ? "" : "|", table[c].options[i].name);
				if (table[c].options[i].short_name != 0)
					out.printf("|-%c", table[c].options[i].short_name);
				first = false;
			}
	out.printf(") i=$((i + 1)) ;;\n"
		   "\t\t-*) ;;\n"
		   "\t\t*) if [ -z \"$cmd\" ]; then cmd=$w; else arg=$((arg + 1)); fi ;;\n"
		   "\t\tesac\n\tdone\n"
		   "\tif [ -z \"$cmd\" ]; then\n\t\tcase $prev in\n"
		   "\t\t-p|--socket) compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
		   "\t\t--timeout) return ;;\n\t\tesac\n"
		   "\t\tCOMPREPLY=($(compgen -W '");
	for (int j = 0; j < nglobals; j++)
		out.printf("--%s ", globals[j].name);
	out.printf("--help --version --list-commands");
	for (int c = 0; c < count; c++)
		out.printf(" %s", table[c].name);
	out.printf("' -- \"$cur\"))\n\t\treturn\n\tfi\n\tcase $cmd in\n");
	for (int c = 0; c < count; c++)
		command_case(table[c], out);
	out.printf("\tesac\n"
		   "\tif [[ $cur == -* ]]; then\n\t\tCOMPREPLY=($(compgen -W \"$opts ");
	for (int j = 0; j < nglobals; j++)
		out.printf("--%s ", globals[j].name);
	out.printf("\" -- \"$cur\"))\n\telse\n\t\tCOMPREPLY=($words)\n\tfi\n}\n"
		   "complete -F _vornctl vornctl\n");
}

} // namespace

void run_completion(invocation &inv)
{
	if (strcmp(inv.get("WHAT"), "bash") == 0) {
		bash_script(inv.r.text);
		return;
	}
	topology t;
	if (!read_topology(inv, t))
		return;
	print_text(inv.r, "self\n");
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *name = json_object_object_get(json_object_array_get_idx(t.devices, i), "name");
		if (name != nullptr)
			print_text(inv.r, "%s\n", json_object_get_string(name));
	}
	put(inv.r, "devices", json_object_get(t.devices));
}

} // namespace vornctl
