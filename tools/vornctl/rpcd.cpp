// The rpcd bridge: vornctl as an executable plugin of the router's RPC bus.
// rpcd runs `PLUGIN list` once and publishes the methods it prints, then
// `PLUGIN call METHOD` with the arguments as one JSON object on standard
// input for every call; the plugin prints one JSON object. The methods are
// the subcommand table's rows, the arguments its typed arguments and
// options, the results the documents of --json.
#include "handlers.h"

#include "output.h"
#include "parse.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vornctl {

namespace {

// Argument objects from the web are small; a larger input is refused
// whole rather than read in part.
constexpr size_t max_input = 65536;

// rpcd ends an exec plugin that runs past its time-out (30 s by default)
// with SIGKILL, before vornctl could detach or remove its files; the bridge
// answers within a deadline of its own, below that (--timeout before rpcd
// on the plugin's line sets another).
constexpr unsigned default_deadline_sec = 25;

// A subcommand's or option's name as the bridge names it: '-' written '_'.
void underscored(const char *command, char *out, size_t size)
{
	snprintf(out, size, "%s", command);
	for (char *p = out; *p != '\0'; p++)
		if (*p == '-')
			*p = '_';
}

// An argument's key: its name in lower case.
void arg_key(const char *name, char *out, size_t size)
{
	size_t i = 0;
	for (; name[i] != '\0' && i + 1 < size; i++)
		out[i] = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
	out[i] = '\0';
}

// The example value that tells rpcd the argument's type.
json_object *example_of(arg_type type)
{
	switch (type) {
	case arg_type::integer:
		return json_object_new_int(32);
	case arg_type::words:
		return json_object_new_array();
	case arg_type::text:
	case arg_type::line:
	case arg_type::mac:
	case arg_type::choice:
		break;
	}
	return json_object_new_string("str");
}

// A caller of the bridge never names a file: the daemon and vornctl run as
// root there.
bool offered(const option_def &o)
{
	return !o.operator_only;
}

bool is_method(const subcommand &c)
{
	return !c.not_a_method;
}

const subcommand *find_method(const char *name)
{
	int count;
	const subcommand *table = commands(&count);
	char method[64];
	for (int i = 0; i < count; i++) {
		underscored(table[i].name, method, sizeof method);
		if (is_method(table[i]) && strcmp(method, name) == 0)
			return &table[i];
	}
	return nullptr;
}

json_object *signature(const subcommand &c)
{
	json_object *args = json_object_new_object();
	char key[64];
	for (int i = 0; i < c.arg_count; i++) {
		arg_key(c.args[i].name, key, sizeof key);
		json_object_object_add(args, key, example_of(c.args[i].type));
	}
	for (int i = 0; i < c.option_count; i++) {
		if (!offered(c.options[i]))
			continue;
		underscored(c.options[i].name, key, sizeof key);
		json_object_object_add(args, key, c.options[i].value_name != nullptr ? json_object_new_string("str")
										   : json_object_new_boolean(true));
	}
	return args;
}

void list_methods()
{
	json_object *methods = json_object_new_object();
	int count;
	const subcommand *table = commands(&count);
	char method[64];
	for (int i = 0; i < count; i++) {
		if (!is_method(table[i]))
			continue;
		underscored(table[i].name, method, sizeof method);
		json_object_object_add(methods, method, signature(table[i]));
	}
	print_json_line(methods);
	json_object_put(methods);
}

// Standard input whole, NUL-ended; null with r's error set.
char *read_stdin(result &r, size_t *len)
{
	char *buf = static_cast<char *>(malloc(max_input + 1));
	size_t got = 0;
	while (buf != nullptr && got <= max_input) {
		const ssize_t n = read(STDIN_FILENO, buf + got, max_input + 1 - got);
		if (n == 0)
			break;
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			fail(r, exit_usage, "cannot read the arguments from standard input: %s", strerror(errno));
			free(buf);
			return nullptr;
		}
		got += static_cast<size_t>(n);
	}
	if (buf == nullptr || got > max_input) {
		fail(r, exit_usage, "the arguments on standard input are larger than %zu bytes", max_input);
		free(buf);
		return nullptr;
	}
	buf[got] = '\0';
	*len = got;
	return buf;
}

// The arguments object from text (len bytes, NUL after them); {} for an
// empty input. Null with r's error set.
json_object *parse_arguments(result &r, const char *text, size_t len)
{
	size_t start = 0;
	while (start < len && (text[start] == ' ' || text[start] == '\n' || text[start] == '\t' || text[start] == '\r'))
		start++;
	json_object *args = nullptr;
	if (start == len) {
		args = json_object_new_object();
	} else {
		json_tokener *tok = json_tokener_new();
		args = json_tokener_parse_ex(tok, text, static_cast<int>(len));
		const json_tokener_error err = json_tokener_get_error(tok);
		const bool trailing = args != nullptr && static_cast<size_t>(json_tokener_get_parse_end(tok)) < len &&
				      strspn(text + json_tokener_get_parse_end(tok), " \t\r\n") !=
					      len - json_tokener_get_parse_end(tok);
		if (err != json_tokener_success || trailing || strlen(text) != len) {
			fail(r, exit_usage, "bad JSON on standard input: %s",
			     err != json_tokener_success ? json_tokener_error_desc(err) : "more than one value");
			json_object_put(args);
			args = nullptr;
		}
		json_tokener_free(tok);
	}
	if (args != nullptr && !json_object_is_type(args, json_type_object)) {
		fail(r, exit_usage, "the arguments must be a JSON object");
		json_object_put(args);
		return nullptr;
	}
	return args;
}

// A command line for c from the JSON arguments: options first, then "--"
// and the positionals, so that no value is ever taken for an option.
class arg_vector {
public:
	~arg_vector()
	{
		for (int i = 0; i < count_; i++)
			free(argv_[i]);
	}
	bool add(const char *s)
	{
		if (count_ + 1 >= max)
			return false;
		argv_[count_] = strdup(s);
		return argv_[count_++] != nullptr;
	}
	int count() const { return count_; }
	char **argv() { return argv_; }

private:
	static constexpr int max = 512;
	char *argv_[max] = {};
	int count_ = 0;
};

// A JSON string without NUL bytes; null with r's error otherwise.
const char *string_value(result &r, json_object *v, const char *key)
{
	if (!json_object_is_type(v, json_type_string)) {
		fail(r, exit_usage, "argument '%s' must be a string", key);
		return nullptr;
	}
	const char *s = json_object_get_string(v);
	if (strlen(s) != static_cast<size_t>(json_object_get_string_len(v))) {
		fail(r, exit_usage, "argument '%s' holds a NUL byte", key);
		return nullptr;
	}
	return s;
}

bool add_value(result &r, arg_vector &argv, const arg_def &arg, json_object *v, const char *key)
{
	if (arg.type == arg_type::integer) {
		// list offers 32-bit integers; json-c holds larger ones clipped.
		const int64_t n = json_object_get_int64(v);
		if (!json_object_is_type(v, json_type_int) || n < INT32_MIN || n > INT32_MAX) {
			fail(r, exit_usage, "argument '%s' must be a 32-bit integer", key);
			return false;
		}
		char number[32];
		snprintf(number, sizeof number, "%lld", static_cast<long long>(json_object_get_int64(v)));
		return argv.add(number);
	}
	if (arg.type == arg_type::words) {
		if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) == 0) {
			fail(r, exit_usage, "argument '%s' must be an array of strings, one at least", key);
			return false;
		}
		for (size_t i = 0; i < json_object_array_length(v); i++) {
			const char *s = string_value(r, json_object_array_get_idx(v, i), key);
			if (s == nullptr)
				return false;
			if (!argv.add(s)) {
				fail(r, exit_usage, "argument '%s' has too many elements", key);
				return false;
			}
		}
		return true;
	}
	const char *s = string_value(r, v, key);
	return s != nullptr && argv.add(s);
}

bool build_argv(result &r, const subcommand &c, json_object *args, arg_vector &argv)
{
	argv.add(c.name);
	char key[64];
	json_object_object_foreach(args, name, unused)
	{
		(void)unused;
		bool known = false;
		for (int i = 0; i < c.arg_count && !known; i++) {
			arg_key(c.args[i].name, key, sizeof key);
			known = strcmp(key, name) == 0;
		}
		for (int i = 0; i < c.option_count && !known; i++) {
			if (!offered(c.options[i]))
				continue;
			underscored(c.options[i].name, key, sizeof key);
			known = strcmp(key, name) == 0;
		}
		if (!known) {
			fail(r, exit_usage, "unknown argument '%.64s'", name);
			return false;
		}
	}
	for (int i = 0; i < c.option_count; i++) {
		const option_def &o = c.options[i];
		underscored(o.name, key, sizeof key);
		json_object *v = json_object_object_get(args, key);
		if (v == nullptr)
			continue;
		char flag[80];
		snprintf(flag, sizeof flag, "--%s", o.name);
		if (o.value_name == nullptr) {
			if (!json_object_is_type(v, json_type_boolean)) {
				fail(r, exit_usage, "argument '%s' must be true or false", key);
				return false;
			}
			if (json_object_get_boolean(v))
				argv.add(flag);
			continue;
		}
		const char *s = string_value(r, v, key);
		if (s == nullptr)
			return false;
		argv.add(flag);
		argv.add(s);
	}
	argv.add("--");
	for (int i = 0; i < c.arg_count; i++) {
		arg_key(c.args[i].name, key, sizeof key);
		json_object *v = json_object_object_get(args, key);
		if (v == nullptr) {
			if (c.args[i].optional)
				continue;
			fail(r, exit_usage, "argument '%s' is missing (%s)", key, c.args[i].help);
			return false;
		}
		if (!add_value(r, argv, c.args[i], v, key))
			return false;
	}
	return true;
}

} // namespace

json_object *rpcd_call(const char *method, const char *input, size_t len, unsigned timeout_sec)
{
	result r;
	invocation inv{nullptr, {}, nullptr, 0, {}, true, timeout_sec, {}, true};
	inv.cmd = find_method(method);
	if (inv.cmd == nullptr) {
		fail(r, exit_usage, "unknown method '%.64s'", method);
		return document(nullptr, r);
	}
	json_object *args = parse_arguments(r, input, len);
	arg_vector argv;
	bool help = false;
	const bool built = args != nullptr && build_argv(r, *inv.cmd, args, argv);
	json_object_put(args);
	if (!built)
		return document(inv.cmd->name, r);
	if (parse_command(argv.count(), argv.argv(), inv, &help))
		run_command(inv);
	return document(inv.cmd->name, inv.r);
}

void run_rpcd(invocation &inv)
{
	const char *method = inv.get("METHOD");
	if (strcmp(inv.get("MODE"), "list") == 0) {
		if (method != nullptr) {
			fail(inv.r, exit_usage, "rpcd: list takes no METHOD, not '%.64s'", method);
			return;
		}
		list_methods();
		inv.r.printed = true;
		return;
	}
	if (method == nullptr) {
		fail(inv.r, exit_usage, "rpcd: call needs a METHOD");
		return;
	}
	size_t len = 0;
	char *input = read_stdin(inv.r, &len);
	const unsigned deadline = inv.timeout_sec != 0 ? inv.timeout_sec : default_deadline_sec;
	json_object *doc = input != nullptr ? rpcd_call(method, input, len, deadline) : document(nullptr, inv.r);
	free(input);
	print_json_line(doc);
	json_object_put(doc);
	inv.r.printed = true;
	// The outcome travels in the object, exit_code included: the plugin
	// itself has done its part once it printed one.
	inv.r.code = exit_ok;
}

} // namespace vornctl
