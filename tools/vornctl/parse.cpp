/*
 * Turns the arguments of one subcommand into an invocation, guided by the option and argument
 * tables of its row, and prints the same tables as help. parse_command first collects options and
 * positionals with getopt_long, then checks the option values, then hands the positionals to the
 * argument slots in order. Both kinds of value go through check_value, which reports a bad one
 * through inv.r. inv.cmd must be set beforehand, and opt and get find values by name afterwards.
 * The parser works on getopt's global state, so two parses must not overlap.
 */
#include "parse.h"

#include "bytes.h"

#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

// option runs parallel to the subcommand's table, so the index of the name is the index of the
// value. A name the subcommand does not have gives null, just like an option that was not given.
const char *invocation::opt(const char *name) const
{
	for (int i = 0; i < cmd->option_count; i++)
		if (strcmp(cmd->options[i].name, name) == 0)
			return option[i];
	return nullptr;
}

const char *invocation::get(const char *name) const
{
	for (int i = 0; i < cmd->arg_count; i++)
		if (strcmp(cmd->args[i].name, name) == 0)
			return arg[i];
	return nullptr;
}

namespace {

// "-94" passes; "-", "-x" and "-5g" do not.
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
	// The entry after the current one decides the separator: three choices read "a, b or c", two
	// read "a or b". The list ends with a null pointer.
	for (const char *const *c = choices; *c != nullptr; c++)
		snprintf(out + strlen(out), size - strlen(out), "%s%s", c == choices ? "" : c[1] ? ", " : " or ", *c);
}

// value as an error message quotes it: at most 40 characters, escaped.
const char *shown(const char *value, char *out, size_t size)
{
	constexpr size_t most = 40;
	// Looking one byte past the limit is enough to tell that the value is longer.
	const size_t len = strnlen(value, most + 1);
	const size_t n = vorn_tools::escape_bytes(out, value, len > most ? most : len);
	// The 4 bytes are the three dots and their terminator.
	if (len > most && n + 4 <= size)
		memcpy(out + n, "...", 4);
	return out;
}

// Checks value against its argument's row; false with the usage error set.
bool check_value(invocation &inv, const arg_def &arg, const char *value)
{
	const char *cmd = inv.cmd->name;
	// 40 characters of up to four bytes each when escaped, plus the dots and the terminator.
	char quoted[4 * 40 + 4];
	switch (arg.type) {
	// Accepts anything, also an empty value.
	case arg_type::line:
		return true;
	case arg_type::text:
	case arg_type::words: {
		if (*value == '\0') {
			fail(inv.r, exit_usage, "%s: %s is empty", cmd, arg.name);
			return false;
		}
		for (const char *p = value; *p != '\0'; p++) {
			if (!vorn_tools::is_word_byte(static_cast<unsigned char>(*p))) {
				fail(inv.r, exit_usage,
				     "%s: %s must be one word of printable ASCII, without blanks or control characters: '%s'",
				     cmd, arg.name, shown(value, quoted, sizeof quoted));
				return false;
			}
		}
		return true;
	}
	case arg_type::mac: {
		// Parsed just to check it; the invocation keeps the text.
		uint8_t mac[6];
		if (vorn_tools::parse_mac(value, mac))
			return true;
		fail(inv.r, exit_usage, "%s: %s must be a MAC address like 02:76:6e:10:01:01, not '%s'", cmd, arg.name,
		     shown(value, quoted, sizeof quoted));
		return false;
	}
	case arg_type::integer: {
		char *end;
		// strtol reports overflow only through errno and does not clear it on success.
		errno = 0;
		const long v = strtol(value, &end, 10);
		const bool number = *value != '\0' && *end == '\0' && errno == 0;
		// min >= max means that there is no range, which is how check_options passes its options
		// in.
		if (number && (arg.min >= arg.max || (v >= arg.min && v <= arg.max)))
			return true;
		if (arg.min < arg.max)
			fail(inv.r, exit_usage, "%s: %s must be a number from %ld to %ld, not '%s'", cmd, arg.name, arg.min,
			     arg.max, shown(value, quoted, sizeof quoted));
		else
			fail(inv.r, exit_usage, "%s: %s must be a whole number, not '%s'", cmd, arg.name,
			     shown(value, quoted, sizeof quoted));
		return false;
	}
	case arg_type::choice: {
		if (in_choices(value, arg.choices))
			return true;
		char list[128];
		choice_list(arg.choices, list, sizeof list);
		fail(inv.r, exit_usage, "%s: %s must be %s, not '%s'", cmd, arg.name, list,
		     shown(value, quoted, sizeof quoted));
		return false;
	}
	}
	return false;
}

// Checks every option value given as an argument of the option's type.
bool check_options(invocation &inv)
{
	const subcommand &c = *inv.cmd;
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		// Flags have no value to check, and options that were not given stay null.
		if (o.value_name == nullptr || inv.option[i] == nullptr)
			continue;
		char name[64];
		snprintf(name, sizeof name, "--%s", o.name);
		const arg_def as_arg = {name, o.type, o.help, 0, 0, o.choices};
		if (!check_value(inv, as_arg, inv.option[i]))
			return false;
	}
	return true;
}

// Hands the positionals to the argument specs in order.
bool take_positionals(invocation &inv, char **pos, int n)
{
	const subcommand &c = *inv.cmd;
	int next = 0;
	for (int i = 0; i < c.arg_count; i++) {
		const arg_def &arg = c.args[i];
		inv.arg[i] = nullptr;
		// The positionals have run out: an optional argument stays null, a required one is an
		// error. This holds for words too, so a required list has at least one.
		if (next == n) {
			if (arg.optional)
				continue;
			fail(inv.r, exit_usage, "%s: %s is missing (%s)", c.name, arg.name, arg.help);
			return false;
		}
		// Takes all that is left, so an argument after it in the table finds nothing. The values
		// are in inv.words, and this argument's own slot stays null.
		if (arg.type == arg_type::words) {
			inv.words = pos + next;
			inv.word_count = n - next;
			for (; next < n; next++)
				if (!check_value(inv, arg, pos[next]))
					return false;
			continue;
		}
		if (!check_value(inv, arg, pos[next]))
			return false;
		inv.arg[i] = pos[next++];
	}
	if (next < n) {
		fail(inv.r, exit_usage, "%s: unexpected argument '%s'", c.name, pos[next]);
		return false;
	}
	return true;
}

} // namespace

bool parse_command(int argc, char **argv, invocation &inv, bool *help)
{
	const subcommand &c = *inv.cmd;
	struct option longopts[max_options + 2] = {};
	// The + makes getopt stop at each positional, which the loop then takes itself before it goes
	// on; options after positionals are therefore still found. The : makes a missing value come
	// back as ':' instead of '?'.
	char shortopts[3 * max_options + 8] = "+:h";
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		// getopt_long returns 'A' + i for the long option i, from which the loop gets the index
		// back: 'C' is option 2.
		longopts[i] = {o.name, o.value_name != nullptr ? required_argument : no_argument, nullptr, 'A' + i};
		if (o.short_name != 0) {
			const size_t at = strlen(shortopts);
			shortopts[at] = o.short_name;
			shortopts[at + 1] = o.value_name != nullptr ? ':' : '\0';
		}
		inv.option[i] = nullptr;
	}
	longopts[c.option_count] = {"help", no_argument, nullptr, 'h'};

	// An argument lands in pos at most once, so argc slots are enough.
	char **pos = static_cast<char **>(calloc(static_cast<size_t>(argc) + 1, sizeof *pos));
	int npos = 0;
	bool ok = pos != nullptr;
	if (!ok)
		fail(inv.r, exit_failed, "out of memory");
	optind = 0; // start afresh after the global options
	opterr = 0;
	while (ok) {
		// Negative numbers are values, not options. optind 0 (the reset)
		// stands for 1.
		const int next = optind > 0 ? optind : 1;
		if (next < argc && is_negative_number(argv[next])) {
			pos[npos++] = argv[next];
			optind = next + 1;
			continue;
		}
		const int prev = optind;
		const int ch = getopt_long(argc, argv, shortopts, longopts, nullptr);
		if (ch == -1) {
			if (optind >= argc)
				break;
			// getopt steps over "--" before it returns -1, while it does not move past a plain
			// positional. After "--" everything is positional, even what starts with a dash.
			if (optind > prev && strcmp(argv[optind - 1], "--") == 0) {
				while (optind < argc)
					pos[npos++] = argv[optind++];
				break;
			}
			pos[npos++] = argv[optind++];
			continue;
		}
		if (ch == 'h') {
			*help = true;
		} else if (ch >= 'A' && ch < 'A' + c.option_count) {
			inv.option[ch - 'A'] = optarg != nullptr ? optarg : "";
		} else if (ch == ':') {
			fail(inv.r, exit_usage, "%s: %s needs a value", c.name, argv[optind - 1]);
			ok = false;
		} else {
			const int short_index = ch == '?' ? optopt : ch;
			int i = 0;
			while (i < c.option_count && (short_index == 0 || c.options[i].short_name != short_index))
				i++;
			if (i < c.option_count) {
				inv.option[i] = optarg;
			} else if (optopt != 0) {
				fail(inv.r, exit_usage, "%s: unknown option '-%c'", c.name, optopt);
				ok = false;
			} else {
				fail(inv.r, exit_usage, "%s: unknown option '%s'", c.name, argv[optind - 1]);
				ok = false;
			}
		}
	}
	// Help skips the checks, so it works without the required arguments. *help is set but never
	// cleared here, so the caller has to start it as false.
	if (ok && !*help)
		ok = check_options(inv) && take_positionals(inv, pos, npos);
	// The words live on after pos, in a copy the invocation owns.
	char **words = nullptr;
	if (ok && inv.word_count > 0) {
		words = static_cast<char **>(malloc(sizeof *words * static_cast<size_t>(inv.word_count)));
		if (words != nullptr)
			memcpy(words, inv.words, sizeof *words * static_cast<size_t>(inv.word_count));
	}
	// take_positionals left inv.words pointing into pos, which is freed below. Only the array is
	// copied; the strings remain those of argv.
	inv.words = words;
	if (words == nullptr)
		inv.word_count = 0;
	free(pos);
	return ok;
}

void synopsis(const subcommand &c, text_buf &out)
{
	out.printf("%s", c.name);
	for (int i = 0; i < c.arg_count; i++) {
		const arg_def &a = c.args[i];
		const char *dots = a.type == arg_type::words ? "..." : "";
		// Both formats take the same two strings; an optional list X prints as " [X...]".
		out.printf(a.optional ? " [%s%s]" : " %s%s", a.name, dots);
	}
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		if (o.value_name != nullptr)
			out.printf(" [--%s %s]", o.name, o.value_name);
		else
			out.printf(" [--%s]", o.name);
	}
}

void command_help(const subcommand &c, text_buf &out)
{
	out.printf("usage: vornctl [GLOBAL OPTIONS] ");
	synopsis(c, out);
	out.printf("\n%s\n", c.summary);
	constexpr size_t column = 18;
	if (c.arg_count > 0)
		out.printf("\narguments:\n");
	for (int i = 0; i < c.arg_count; i++) {
		out.printf("  %s", c.args[i].name);
		out.pad_to(column);
		out.printf("%s\n", c.args[i].help);
	}
	if (c.option_count > 0)
		out.printf("\noptions:\n");
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		if (o.short_name != 0)
			out.printf("  -%c, --%s", o.short_name, o.name);
		else
			out.printf("  --%s", o.name);
		if (o.value_name != nullptr)
			out.printf(" %s", o.value_name);
		// The string from the last line feed includes that byte, so its length is the column plus
		// one. An entry 17 wide gives 18 and moves its help to the next line; one of 16 keeps a
		// gap of two blanks.
		if (strlen(strrchr(out.c_str(), '\n')) >= column) // no room left for the gap
			out.printf("\n");
		out.pad_to(column);
		out.printf("%s\n", o.help);
	}
	out.printf("\n%s the daemon's state.\n", c.changes_state ? "Changes" : "Does not change");
}

} // namespace vornctl
