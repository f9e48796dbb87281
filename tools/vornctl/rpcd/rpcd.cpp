// SPDX-License-Identifier: MIT
// The rpcd bridge: vornctl as an executable plugin of the router's RPC bus.
// rpcd runs `PLUGIN list` once and publishes the methods it prints, then
// `PLUGIN call METHOD` with the arguments as one JSON object on standard
// input for every call; the plugin prints one JSON object. The methods are
// the subcommand table's rows, the arguments its typed arguments and
// options, the results the documents of --json.
#include "handlers/handlers.h"

#include "output/output.h"
#include "rpcd/answer_limit.h"
#include "table/parse.h"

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
	case arg_type::flag:
		return json_object_new_boolean(true);
	case arg_type::text:
	case arg_type::device:
	case arg_type::line:
	case arg_type::mac:
	case arg_type::choice:
	case arg_type::program:
	case arg_type::path:
	case arg_type::hex:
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

// The bridge's own arguments of a method that pages (answer_limit.h).
constexpr const char *window_keys[] = {"offset", "limit"};

json_object *signature(const subcommand &c, const char *method)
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
		json_object_object_add(args, key, example_of(c.options[i].value.type));
	}
	for (const char *key : window_keys)
		if (method_pages(method))
			json_object_object_add(args, key, example_of(arg_type::integer));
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
		json_object_object_add(methods, method, signature(table[i], method));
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

// JSON's name of v's type, as an error names what came.
const char *type_name(json_object *v)
{
	switch (json_object_get_type(v)) {
	case json_type_null:
		return "null";
	case json_type_boolean:
		return "a boolean";
	case json_type_double:
		return "a number with a fraction";
	case json_type_int:
		return "a number";
	case json_type_object:
		return "an object";
	case json_type_array:
		return "an array";
	case json_type_string:
		return "a string";
	}
	return "something else";
}

// What went wrong in JSON text, as a reader says it.
const char *json_problem(json_tokener_error err)
{
	switch (err) {
	case json_tokener_continue:
		return "the JSON ends inside a value";
	case json_tokener_error_depth:
		return "the JSON nests too deep";
	case json_tokener_error_parse_eof:
		return "the JSON ends too early";
	default:
		return json_tokener_error_desc(err);
	}
}

// Where text (len bytes) ends without closing: inside an object, an array
// or a string; null when it does not.
const char *open_at_end(const char *text, size_t len)
{
	char open[64];
	size_t depth = 0;
	bool in_string = false;
	for (size_t i = 0; i < len; i++) {
		const char ch = text[i];
		if (in_string) {
			if (ch == '\\')
				i++;
			else if (ch == '"')
				in_string = false;
		} else if (ch == '"') {
			in_string = true;
		} else if ((ch == '{' || ch == '[') && depth < sizeof open) {
			open[depth++] = ch;
		} else if ((ch == '}' || ch == ']') && depth > 0) {
			depth--;
		}
	}
	if (in_string)
		return "the JSON ends inside a string";
	if (depth == 0)
		return nullptr;
	return open[depth - 1] == '{' ? "the JSON ends inside an object" : "the JSON ends inside an array";
}

bool blank(char ch)
{
	return ch == ' ' || ch == '\n' || ch == '\t' || ch == '\r';
}

// The arguments object from text (len bytes, NUL after them); {} for an
// empty input. Null with r's error set.
json_object *parse_arguments(result &r, const char *text, size_t len)
{
	size_t start = 0;
	while (start < len && blank(text[start]))
		start++;
	if (start == len)
		return json_object_new_object();
	if (strlen(text) != len) {
		fail(r, exit_usage, "bad JSON on standard input: it holds a NUL byte");
		return nullptr;
	}
	json_tokener *tok = json_tokener_new();
	json_object *args = json_tokener_parse_ex(tok, text, static_cast<int>(len));
	size_t end = json_tokener_get_error(tok) == json_tokener_success ? json_tokener_get_parse_end(tok) : len;
	// A word at the very end ("null", a number) ends only at what follows it.
	if (json_tokener_get_error(tok) == json_tokener_continue)
		args = json_tokener_parse_ex(tok, " ", 1);
	const json_tokener_error err = json_tokener_get_error(tok);
	json_tokener_free(tok);
	while (end < len && blank(text[end]))
		end++;
	if (err != json_tokener_success || end < len) {
		const char *open = err == json_tokener_continue ? open_at_end(text, len) : nullptr;
		fail(r, exit_usage, "bad JSON on standard input: %s",
		     err == json_tokener_success ? "more than one value"
		     : open != nullptr	 ? open
					 : json_problem(err));
		json_object_put(args);
		return nullptr;
	}
	if (!json_object_is_type(args, json_type_object)) {
		fail(r, exit_usage, "expected a JSON object, got %s", type_name(args));
		json_object_put(args);
		return nullptr;
	}
	return args;
}

// A JSON string without NUL bytes; null with r's error otherwise.
const char *string_value(result &r, json_object *v, const char *key)
{
	if (!json_object_is_type(v, json_type_string)) {
		fail(r, exit_usage, "argument '%s' must be a string, got %s", key, type_name(v));
		return nullptr;
	}
	const char *s = json_object_get_string(v);
	if (strlen(s) != static_cast<size_t>(json_object_get_string_len(v))) {
		fail(r, exit_usage, "argument '%s' holds a NUL byte", key);
		return nullptr;
	}
	return s;
}

// An integer as the text the typed check reads, in held (24 bytes).
const char *integer_value(result &r, json_object *v, const char *key, char *held)
{
	// list offers 32-bit integers; json-c holds larger ones clipped.
	const int64_t n = json_object_get_int64(v);
	if (!json_object_is_type(v, json_type_int) || n < INT32_MIN || n > INT32_MAX) {
		fail(r, exit_usage, "argument '%s' must be a 32-bit integer, got %s", key,
		     json_object_is_type(v, json_type_int) ? "a larger one" : type_name(v));
		return nullptr;
	}
	snprintf(held, 24, "%lld", static_cast<long long>(n));
	return held;
}

// The value of v for one argument or option of type type: the text the
// command line would have given; null with r's error set. A flag set
// false is "not given": *given is false then.
const char *value_of(result &r, arg_type type, json_object *v, const char *key, char *held, bool *given)
{
	*given = true;
	switch (type) {
	case arg_type::integer:
		return integer_value(r, v, key, held);
	case arg_type::flag:
		if (!json_object_is_type(v, json_type_boolean)) {
			fail(r, exit_usage, "argument '%s' must be true or false, got %s", key, type_name(v));
			return nullptr;
		}
		*given = json_object_get_boolean(v) != 0;
		return "";
	default:
		return string_value(r, v, key);
	}
}

// The words of an array of strings into inv, in an array of its own.
bool take_words(result &r, invocation &inv, json_object *v, const char *key)
{
	if (!json_object_is_type(v, json_type_array) || json_object_array_length(v) == 0) {
		fail(r, exit_usage, "argument '%s' must be an array of strings, one at least, got %s", key,
		     type_name(v));
		return false;
	}
	const size_t n = json_object_array_length(v);
	char **words = static_cast<char **>(calloc(n, sizeof *words));
	if (words == nullptr) {
		fail(r, exit_failed, "out of memory");
		return false;
	}
	inv.words = words;
	for (size_t i = 0; i < n; i++) {
		const char *s = string_value(r, json_object_array_get_idx(v, i), key);
		if (s == nullptr)
			return false;
		words[i] = const_cast<char *>(s);
		inv.word_count++;
	}
	return true;
}

// Every key names an argument or an option the bridge offers.
bool known_keys(result &r, const subcommand &c, json_object *args)
{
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
			underscored(c.options[i].name, key, sizeof key);
			known = offered(c.options[i]) && strcmp(key, name) == 0;
		}
		if (!known) {
			fail(r, exit_usage, "unknown argument '%.64s'", name);
			return false;
		}
	}
	return true;
}

// The JSON arguments into inv as the command line fills it: the values
// point into args, which outlives the run.
bool fill_invocation(invocation &inv, json_object *args)
{
	const subcommand &c = *inv.cmd;
	result &r = inv.r;
	if (!known_keys(r, c, args))
		return false;
	char key[64];
	for (int i = 0; i < c.option_count; i++) {
		underscored(c.options[i].name, key, sizeof key);
		json_object *v = json_object_object_get(args, key);
		bool given;
		if (v == nullptr)
			continue;
		const char *value = value_of(r, c.options[i].value.type, v, key, inv.held[max_args + i], &given);
		if (value == nullptr)
			return false;
		inv.option[i] = given ? value : nullptr;
	}
	for (int i = 0; i < c.arg_count; i++) {
		const arg_def &arg = c.args[i];
		arg_key(arg.name, key, sizeof key);
		json_object *v = json_object_object_get(args, key);
		bool given;
		if (v == nullptr) {
			if (arg.optional)
				continue;
			fail(r, exit_usage, "argument '%s' is missing (%s)", key, arg.help);
			return false;
		}
		if (arg.type == arg_type::words) {
			if (!take_words(r, inv, v, key))
				return false;
			continue;
		}
		inv.arg[i] = value_of(r, arg.type, v, key, inv.held[i], &given);
		if (inv.arg[i] == nullptr)
			return false;
	}
	return check_invocation(inv);
}

// The value that set_enrollee_bh set, which may hold a key, is the
// write group's: the daemon's settings line shows it ("enrollee_bh=..."),
// so the read methods return it blanked, wherever a string carries it.
// The report's length beside a string that held it goes too: it would
// tell how long the value is.
constexpr char enrollee_key[] = "enrollee_bh=";
constexpr char blanked[] = "[redacted]";
constexpr char measure[] = "length";

// Whether the string held the value.
bool blank_enrollee_value(json_object *string)
{
	const char *text = json_object_get_string(string);
	if (strstr(text, enrollee_key) == nullptr)
		return false;
	text_buf out;
	for (const char *at; (at = strstr(text, enrollee_key)) != nullptr;) {
		at += sizeof enrollee_key - 1;
		out.append(text, static_cast<size_t>(at - text));
		out.append(blanked, sizeof blanked - 1);
		text = at + strcspn(at, " \t\r\n");
	}
	out.append(text, strlen(text));
	json_object_set_string_len(string, out.c_str(), static_cast<int>(out.size()));
	return true;
}

// Whether any string in v held the value; an object that had one loses
// its length.
bool blank_enrollee_values(json_object *v)
{
	bool held = false;
	switch (json_object_get_type(v)) {
	case json_type_string:
		return blank_enrollee_value(v);
	case json_type_array:
		for (size_t i = 0; i < json_object_array_length(v); i++)
			held = blank_enrollee_values(json_object_array_get_idx(v, i)) || held;
		return held;
	case json_type_object: {
		json_object_object_foreach(v, key, member)
		{
			(void)key;
			held = blank_enrollee_values(member) || held;
		}
		if (held)
			json_object_object_del(v, measure);
		return held;
	}
	default:
		return false;
	}
}

// The window of a method that pages, its arguments taken out of args;
// false with r's error set.
bool take_window(result &r, const char *method, json_object *args, page_window &w)
{
	w.selected = json_object_object_get(args, "bss") != nullptr      ? 2
		     : json_object_object_get(args, "device") != nullptr ? 1
									 : 0;
	if (!method_pages(method))
		return true;
	size_t *values[] = {&w.offset, &w.limit};
	for (size_t i = 0; i < 2; i++) {
		json_object *v = json_object_object_get(args, window_keys[i]);
		if (v == nullptr)
			continue;
		char held[24];
		if (integer_value(r, v, window_keys[i], held) == nullptr)
			return false;
		const int64_t n = json_object_get_int64(v);
		if (n < (i == 0 ? 0 : 1)) {
			fail(r, exit_usage, "argument '%s' must be %s, got %lld", window_keys[i],
			     i == 0 ? "0 or more" : "1 or more", static_cast<long long>(n));
			return false;
		}
		*values[i] = static_cast<size_t>(n);
		w.asked = true;
		json_object_object_del(args, window_keys[i]);
	}
	return true;
}

} // namespace

json_object *rpcd_call(const char *method, const char *input, size_t len, unsigned timeout_sec)
{
	invocation inv;
	inv.json = true;
	inv.timeout_sec = timeout_sec;
	inv.bridged = true;
	inv.cmd = find_method(method);
	if (inv.cmd == nullptr) {
		fail(inv.r, exit_usage, "unknown method '%.64s'", method);
		return document(nullptr, inv.r);
	}
	json_object *args = parse_arguments(inv.r, input, len);
	page_window w;
	if (args != nullptr && take_window(inv.r, method, args, w) && fill_invocation(inv, args))
		run_command(inv);
	json_object *doc = document(inv.cmd->name, inv.r);
	json_object_put(args);
	if (!inv.cmd->changes_state)
		blank_enrollee_values(doc);
	return fit_answer(method, inv.cmd->name, doc, w);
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
