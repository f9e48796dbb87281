// SPDX-License-Identifier: MIT
#include "table/parse.h"

#include "programs.h"

#include "bytes.h"

#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornctl {

namespace {

using t = arg_type;

constexpr long day_sec = 86400;

const option_def global_table[] = {
	{.name = "socket", .short_name = 'p', .value = {"SOCKET", t::line, "the daemon's control socket, or @abstract:NAME"}},
	{.name = "simulate", .value = {nullptr, t::flag, "run against a simulated mesh (vornd-sim) started for the command"}},
	{.name = "json", .value = {nullptr, t::flag, "print one JSON document (monitor: one object per line)"}},
	{.name = "timeout",
	 .value = {"SECONDS", t::integer, "end the run after this long: exit 4 (monitor, capture: 0)", 1, day_sec,
		   nullptr, false, "seconds"}},
	{.name = "trust-socket-owner",
	 .value = {nullptr, t::flag, "talk to a daemon socket of a user other than root or you"}},
};
constexpr int global_count = static_cast<int>(sizeof global_table / sizeof global_table[0]);
enum { global_socket, global_simulate, global_json, global_timeout, global_trust };

// getopt_long's codes: a command's options, then the global ones.
constexpr int own_code = 1000, global_code = 2000, version_code = 3000, list_code = 3001;

// A sun_path holds 108 bytes: a path and its NUL, or an abstract name
// after the leading NUL.
constexpr size_t max_socket_len = 107;
constexpr char abstract_prefix[] = "@abstract:";

} // namespace

const char *invocation::opt(const char *name) const
{
	for (int i = 0; i < cmd->option_count; i++)
		if (strcmp(cmd->options[i].name, name) == 0)
			return option[i];
	return nullptr;
}

long invocation::number(const char *name, long def) const
{
	const char *v = opt(name);
	return v != nullptr ? strtol(v, nullptr, 10) : def;
}

const char *invocation::get(const char *name) const
{
	for (int i = 0; i < cmd->arg_count; i++)
		if (strcmp(cmd->args[i].name, name) == 0)
			return arg[i];
	return nullptr;
}

const option_def *global_options(int *count)
{
	*count = global_count;
	return global_table;
}

namespace {

// Levenshtein's distance between a and b, counted up to 3.
int edit_distance(const char *a, const char *b)
{
	constexpr size_t most = 64;
	const size_t n = strnlen(b, most);
	if (strnlen(a, most) == most || n == most)
		return 3;
	int row[most + 1];
	for (size_t j = 0; j <= n; j++)
		row[j] = static_cast<int>(j);
	for (size_t i = 1; a[i - 1] != '\0'; i++) {
		int diagonal = row[0];
		row[0] = static_cast<int>(i);
		for (size_t j = 1; j <= n; j++) {
			const int above = row[j];
			const int change = diagonal + (a[i - 1] != b[j - 1]);
			row[j] = change < above + 1 ? change : above + 1;
			if (row[j - 1] + 1 < row[j])
				row[j] = row[j - 1] + 1;
			diagonal = above;
		}
	}
	return row[n] < 3 ? row[n] : 3;
}

// The nearest of n names to word, within two edits; null when none is.
const char *nearest(const char *word, const char *const *names, int n)
{
	const char *best = nullptr;
	int best_distance = 3;
	for (int i = 0; i < n; i++) {
		const int d = edit_distance(word, names[i]);
		if (d < best_distance) {
			best = names[i];
			best_distance = d;
		}
	}
	return best;
}

} // namespace

const subcommand *lookup_command(const char *name, result &r)
{
	if (const subcommand *c = find_command(name))
		return c;
	int count;
	const subcommand *table = commands(&count);
	const char *names[64];
	for (int i = 0; i < count && i < 64; i++)
		names[i] = table[i].name;
	const char *near = nearest(name, names, count < 64 ? count : 64);
	if (near != nullptr)
		fail(r, exit_usage, "unknown command '%.64s'; did you mean '%s'?", name, near);
	else
		fail(r, exit_usage, "unknown command '%.64s'", name);
	return nullptr;
}

namespace {

bool is_negative_number(const char *s)
{
	if (s[0] != '-' || s[1] < '0' || s[1] > '9')
		return false;
	for (s += 2; *s != '\0'; s++)
		if (*s < '0' || *s > '9')
			return false;
	return true;
}

bool in_choices(const char *value, const char *const *choices)
{
	for (; *choices != nullptr; choices++)
		if (strcmp(value, *choices) == 0)
			return true;
	return false;
}

void choice_list(const char *const *choices, char *out, size_t size)
{
	out[0] = '\0';
	for (const char *const *c = choices; *c != nullptr; c++)
		snprintf(out + strlen(out), size - strlen(out), "%s%s", c == choices ? "" : c[1] ? ", " : " or ", *c);
}

// value as an error message quotes it: at most 40 characters, escaped.
const char *shown(const char *value, char *out, size_t size)
{
	constexpr size_t most = 40;
	const size_t len = strnlen(value, most + 1);
	const size_t n = vorn_tools::escape_bytes(out, value, len > most ? most : len);
	if (len > most && n + 4 <= size)
		memcpy(out + n, "...", 4);
	return out;
}

// Whether program can be run as execvp would run it.
bool runnable(const char *program)
{
	char found[PATH_MAX];
	return find_program(program, found, sizeof found);
}

// Checks value against its type; false with the usage error in r. prefix
// names the command ("steer: ") or is empty; name is the argument's or
// the option's.
bool check_value(result &r, const char *prefix, const char *name, const arg_def &arg, const char *value)
{
	char quoted[4 * 40 + 4];
	switch (arg.type) {
	case t::line:
	case t::flag:
		return true;
	case t::text:
	case t::device:
	case t::words: {
		if (*value == '\0') {
			fail(r, exit_usage, "%s%s is empty", prefix, name);
			return false;
		}
		for (const char *p = value; *p != '\0'; p++) {
			if (!vorn_tools::is_word_byte(static_cast<unsigned char>(*p))) {
				fail(r, exit_usage,
				     "%s%s must be one word of printable ASCII, without blanks or control characters: '%s'",
				     prefix, name, shown(value, quoted, sizeof quoted));
				return false;
			}
		}
		return true;
	}
	case t::mac: {
		uint8_t mac[6];
		if (vorn_tools::parse_mac(value, mac))
			return true;
		fail(r, exit_usage, "%s%s must be a MAC address like 02:76:6e:10:01:01, not '%s'", prefix, name,
		     shown(value, quoted, sizeof quoted));
		return false;
	}
	case t::integer: {
		char *end;
		errno = 0;
		const long v = strtol(value, &end, 10);
		const bool number = *value != '\0' && *end == '\0' && errno == 0;
		if (number && (arg.min >= arg.max || (v >= arg.min && v <= arg.max)))
			return true;
		if (arg.min < arg.max)
			fail(r, exit_usage, "%s%s must be a number%s%s from %ld to %ld, not '%s'", prefix, name,
			     arg.unit != nullptr ? " of " : "", arg.unit != nullptr ? arg.unit : "", arg.min, arg.max,
			     shown(value, quoted, sizeof quoted));
		else
			fail(r, exit_usage, "%s%s must be a whole number, not '%s'", prefix, name,
			     shown(value, quoted, sizeof quoted));
		return false;
	}
	case t::choice: {
		if (in_choices(value, arg.choices))
			return true;
		char list[128];
		choice_list(arg.choices, list, sizeof list);
		fail(r, exit_usage, "%s%s must be %s, not '%s'", prefix, name, list, shown(value, quoted, sizeof quoted));
		return false;
	}
	case t::path:
		if (*value != '\0')
			return true;
		fail(r, exit_usage, "%s%s is empty", prefix, name);
		return false;
	case t::hex: {
		const size_t len = strlen(value);
		if (len > 0 && len % 2 == 0 && strspn(value, "0123456789abcdefABCDEF") == len)
			return true;
		fail(r, exit_usage, "%s%s wants pairs of hex digits, not '%s'", prefix, name,
		     shown(value, quoted, sizeof quoted));
		return false;
	}
	case t::program:
		if (*value == '\0') {
			fail(r, exit_usage, "%s%s needs a program", prefix, name);
			return false;
		}
		if (runnable(value))
			return true;
		fail(r, exit_usage, "%s%s: '%s' is neither an executable file nor a program on the PATH", prefix, name,
		     shown(value, quoted, sizeof quoted));
		return false;
	}
	return false;
}

// "steer: ", or "" outside a command.
void prefix_of(const subcommand *c, char *out, size_t size)
{
	snprintf(out, size, "%s%s", c != nullptr ? c->name : "", c != nullptr ? ": " : "");
}

// Checks a global option's value and keeps it in g.
bool apply_global(const subcommand *c, int j, const char *value, globals &g, result &r)
{
	char prefix[64], name[32];
	prefix_of(c, prefix, sizeof prefix);
	snprintf(name, sizeof name, "--%s", global_table[j].name);
	if (!check_value(r, prefix, name, global_table[j].value, value))
		return false;
	switch (j) {
	case global_socket: {
		const bool abstract = strncmp(value, abstract_prefix, sizeof abstract_prefix - 1) == 0;
		const size_t len = strlen(abstract ? value + sizeof abstract_prefix - 1 : value);
		if (len == 0) {
			fail(r, exit_usage, "%s-p: the socket is empty", prefix);
			return false;
		}
		if (len > max_socket_len) {
			fail(r, exit_usage, "%s-p: the socket's %s has %zu characters; at most %zu fit", prefix,
			     abstract ? "name" : "path", len, max_socket_len);
			return false;
		}
		g.socket = value;
		return true;
	}
	case global_simulate:
		g.simulate = true;
		return true;
	case global_json:
		g.json = true;
		return true;
	case global_timeout:
		g.timeout_sec = static_cast<unsigned>(strtol(value, nullptr, 10));
		return true;
	case global_trust:
		g.any_socket_owner = true;
		return true;
	}
	return false;
}

// getopt_long's tables for own options and the global ones.
struct getopt_tables {
	struct option longopts[max_options + global_count + 4] = {};
	char shortopts[3 * (max_options + global_count) + 8] = "+:h";
	int short_codes[128] = {}; // a short option's code, by its letter

	void add(const option_def &o, int code)
	{
		add_plain(o.name, code);
		free_slot()[-1].has_arg = o.is_flag() ? no_argument : required_argument;
		if (o.short_name != 0) {
			const size_t at = strlen(shortopts);
			shortopts[at] = o.short_name;
			shortopts[at + 1] = o.is_flag() ? '\0' : ':';
			short_codes[static_cast<unsigned char>(o.short_name) & 127] = code;
		}
	}
	// getopt_long's code for what it returned: a short option as its long one.
	int code_of(int ch) const
	{
		return ch > 0 && ch < 128 && short_codes[ch] != 0 ? short_codes[ch] : ch;
	}
	void add_plain(const char *name, int code) { *free_slot() = {name, no_argument, nullptr, code}; }
	struct option *free_slot()
	{
		struct option *o = longopts;
		while (o->name != nullptr)
			o++;
		return o;
	}
};

void fill_tables(const subcommand *c, getopt_tables &tables)
{
	for (int i = 0; c != nullptr && i < c->option_count; i++)
		tables.add(c->options[i], own_code + i);
	for (int j = 0; j < global_count; j++)
		tables.add(global_table[j], global_code + j);
	tables.add_plain("help", 'h');
}

// The usage error for an option getopt did not take, with the nearest
// known one.
void unknown_option(const subcommand *c, const char *given, int short_name, result &r)
{
	char prefix[64];
	prefix_of(c, prefix, sizeof prefix);
	if (short_name != 0) {
		fail(r, exit_usage, "%sunknown option '-%c'", prefix, short_name);
		return;
	}
	const char *names[max_options + global_count + 1];
	int n = 0;
	for (int i = 0; c != nullptr && i < c->option_count; i++)
		names[n++] = c->options[i].name;
	for (int j = 0; j < global_count; j++)
		names[n++] = global_table[j].name;
	names[n++] = "help";
	char word[64];
	snprintf(word, sizeof word, "%s", given + strspn(given, "-"));
	word[strcspn(word, "=")] = '\0';
	const char *near = nearest(word, names, n);
	if (near != nullptr)
		fail(r, exit_usage, "%sunknown option '%.64s'; did you mean '--%s'?", prefix, given, near);
	else
		fail(r, exit_usage, "%sunknown option '%.64s'", prefix, given);
}

// What getopt_long returned other than an option of c's or a global one.
void option_error(const subcommand *c, int ch, char **argv, result &r)
{
	char prefix[64];
	prefix_of(c, prefix, sizeof prefix);
	if (ch == ':')
		fail(r, exit_usage, "%s%s needs a value", prefix, argv[optind - 1]);
	else
		unknown_option(c, argv[optind - 1], optopt, r);
}

} // namespace

early parse_globals(int argc, char **argv, globals &g, int *at, result &r)
{
	getopt_tables tables;
	fill_tables(nullptr, tables);
	tables.add_plain("version", version_code);
	tables.add_plain("list-commands", list_code);
	optind = 0;
	opterr = 0;
	for (int got; (got = getopt_long(argc, argv, tables.shortopts, tables.longopts, nullptr)) != -1;) {
		const int ch = tables.code_of(got);
		if (ch == 'h')
			return early::help;
		if (ch == version_code)
			return early::version;
		if (ch == list_code)
			return early::list;
		if (ch >= global_code && ch < global_code + global_count) {
			if (!apply_global(nullptr, ch - global_code, optarg != nullptr ? optarg : "", g, r))
				return early::failed;
			continue;
		}
		option_error(nullptr, ch, argv, r);
		return early::failed;
	}
	if (optind >= argc) {
		fail(r, exit_usage, "no command given");
		return early::failed;
	}
	*at = optind;
	return early::go;
}

namespace {

// The command's options (and global ones) into inv and g, the other words
// into pos; false with the usage error in inv.r.
bool read_options(int argc, char **argv, globals &g, invocation &inv, bool *help, char **pos, int *npos)
{
	const subcommand &c = *inv.cmd;
	getopt_tables tables;
	fill_tables(&c, tables);
	optind = 0; // start afresh after the global options
	opterr = 0;
	for (;;) {
		// Negative numbers are values, not options. optind 0 (the reset)
		// stands for 1.
		const int next = optind > 0 ? optind : 1;
		if (next < argc && is_negative_number(argv[next])) {
			pos[(*npos)++] = argv[next];
			optind = next + 1;
			continue;
		}
		const int prev = optind;
		const int ch = tables.code_of(getopt_long(argc, argv, tables.shortopts, tables.longopts, nullptr));
		if (ch == -1) {
			if (optind >= argc)
				return true;
			if (optind > prev && strcmp(argv[optind - 1], "--") == 0) {
				while (optind < argc)
					pos[(*npos)++] = argv[optind++];
				return true;
			}
			pos[(*npos)++] = argv[optind++];
			continue;
		}
		const char *value = optarg != nullptr ? optarg : "";
		if (ch == 'h') {
			*help = true;
		} else if (ch >= own_code && ch < own_code + c.option_count) {
			inv.option[ch - own_code] = value;
		} else if (ch >= global_code && ch < global_code + global_count) {
			if (!apply_global(&c, ch - global_code, value, g, inv.r))
				return false;
		} else {
			option_error(&c, ch, argv, inv.r);
			return false;
		}
	}
}

// Hands the positionals to the arguments in order, words last.
bool take_positionals(invocation &inv, char **pos, int n)
{
	const subcommand &c = *inv.cmd;
	int next = 0;
	for (int i = 0; i < c.arg_count; i++) {
		const arg_def &arg = c.args[i];
		if (next == n) {
			if (arg.optional)
				continue;
			fail(inv.r, exit_usage, "%s: %s is missing (%s)", c.name, arg.name, arg.help);
			return false;
		}
		if (arg.type == t::words) {
			inv.words = pos + next;
			inv.word_count = n - next;
			next = n;
			continue;
		}
		inv.arg[i] = pos[next++];
	}
	if (next < n) {
		fail(inv.r, exit_usage, "%s: unexpected argument '%s'", c.name, pos[next]);
		return false;
	}
	return true;
}

// The words live on after the parser's list, in a copy of the invocation's own.
void keep_words(invocation &inv)
{
	char **words = nullptr;
	if (inv.word_count > 0) {
		words = static_cast<char **>(malloc(sizeof *words * static_cast<size_t>(inv.word_count)));
		if (words != nullptr)
			memcpy(words, inv.words, sizeof *words * static_cast<size_t>(inv.word_count));
	}
	inv.words = words;
	if (words == nullptr)
		inv.word_count = 0;
}

// An option given beside one it excludes, or without the value of another
// that it needs.
bool check_conflicts(invocation &inv)
{
	const subcommand &c = *inv.cmd;
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		if (inv.option[i] == nullptr)
			continue;
		if (o.excludes != nullptr && inv.opt(o.excludes) != nullptr) {
			fail(inv.r, exit_usage, "%s: --%s and --%s exclude each other", c.name, o.name, o.excludes);
			return false;
		}
		const char *needed = o.needs != nullptr ? inv.opt(o.needs) : nullptr;
		if (o.needs != nullptr && (needed == nullptr || !in_choices(needed, o.needs_one_of))) {
			char list[128];
			choice_list(o.needs_one_of, list, sizeof list);
			fail(inv.r, exit_usage, "%s: --%s applies only with --%s %s", c.name, o.name, o.needs, list);
			return false;
		}
	}
	return true;
}

} // namespace

bool check_invocation(invocation &inv)
{
	const subcommand &c = *inv.cmd;
	char prefix[64], name[64];
	prefix_of(&c, prefix, sizeof prefix);
	for (int i = 0; i < c.option_count; i++) {
		snprintf(name, sizeof name, "--%s", c.options[i].name);
		if (inv.option[i] != nullptr && !check_value(inv.r, prefix, name, c.options[i].value, inv.option[i]))
			return false;
	}
	for (int i = 0; i < c.arg_count; i++) {
		const arg_def &arg = c.args[i];
		if (arg.type == t::words) {
			for (int w = 0; w < inv.word_count; w++)
				if (!check_value(inv.r, prefix, arg.name, arg, inv.words[w]))
					return false;
		} else if (inv.arg[i] != nullptr && !check_value(inv.r, prefix, arg.name, arg, inv.arg[i])) {
			return false;
		}
	}
	return check_conflicts(inv);
}

bool parse_command(int argc, char **argv, globals &g, invocation &inv, bool *help)
{
	char **pos = static_cast<char **>(calloc(static_cast<size_t>(argc) + 1, sizeof *pos));
	if (pos == nullptr) {
		fail(inv.r, exit_failed, "out of memory");
		return false;
	}
	int npos = 0;
	bool ok = read_options(argc, argv, g, inv, help, pos, &npos);
	if (ok && !*help)
		ok = take_positionals(inv, pos, npos) && check_invocation(inv);
	if (!ok)
		inv.word_count = 0;
	keep_words(inv);
	free(pos);
	return ok;
}

void synopsis(const subcommand &c, text_buf &out)
{
	out.printf("%s", c.name);
	for (int i = 0; i < c.arg_count; i++) {
		const arg_def &a = c.args[i];
		const char *dots = a.type == t::words ? "..." : "";
		out.printf(a.optional ? " [%s%s]" : " %s%s", a.name, dots);
	}
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		if (!o.is_flag())
			out.printf(" [--%s %s]", o.name, o.value.name);
		else
			out.printf(" [--%s]", o.name);
	}
}

namespace {

// Who judges a value: vornctl, before anything is sent, or the daemon.
const char *who_checks(const arg_def &a, char *out, size_t size)
{
	if (a.judged != nullptr) {
		snprintf(out, size, " %s", a.judged);
		return out;
	}
	switch (a.type) {
	case t::integer:
		if (a.min < a.max)
			snprintf(out, size, " [checked here: %ld to %ld]", a.min, a.max);
		else
			snprintf(out, size, " [the daemon judges the value]");
		return out;
	case t::mac:
	case t::choice:
	case t::program:
	case t::hex:
		return " [checked here]";
	case t::path:
		return " [vornctl opens it]";
	case t::text:
	case t::device:
	case t::words:
	case t::line:
		return " [the daemon judges the value]";
	case t::flag:
		break;
	}
	return "";
}

void help_line(const arg_def &a, text_buf &out)
{
	constexpr size_t column = 18;
	if (out.column() + 2 > column) // no room left for the gap
		out.printf("\n");
	out.pad_to(column);
	char judged[160];
	text_buf text;
	text.printf("%s%s", a.help, who_checks(a, judged, sizeof judged));
	out.wrap(text.c_str(), column);
	out.printf("\n");
}

} // namespace

void command_help(const subcommand &c, text_buf &out)
{
	text_buf line;
	synopsis(c, line);
	out.printf("usage: vornctl [GLOBAL OPTIONS] ");
	out.wrap(line.c_str(), usage_indent);
	out.printf("\n");
	out.wrap(c.summary, 0);
	out.printf("\n");
	if (c.arg_count > 0)
		out.printf("\narguments:\n");
	for (int i = 0; i < c.arg_count; i++) {
		out.printf("  %s", c.args[i].name);
		help_line(c.args[i], out);
	}
	if (c.option_count > 0)
		out.printf("\noptions:\n");
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		if (o.short_name != 0)
			out.printf("  -%c, --%s", o.short_name, o.name);
		else
			out.printf("  --%s", o.name);
		if (!o.is_flag())
			out.printf(" %s", o.value.name);
		help_line(o.value, out);
	}
	out.printf("\n");
	out.wrap(state_text(c), 0);
	out.printf("\n");
}

const char *state_word(const subcommand &c)
{
	return c.changes_state || c.bridge ? "changes" : "reads";
}

const char *state_text(const subcommand &c)
{
	if (c.bridge)
		return "Changes the daemon's state when the method called does: rpcd call of a write method "
		       "(one that --list-commands marks \"changes\").";
	return c.changes_state ? "Changes the daemon's state." : "Does not change the daemon's state.";
}

} // namespace vornctl
