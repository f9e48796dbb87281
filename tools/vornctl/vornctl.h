// SPDX-License-Identifier: MIT
// What every part of vornctl shares: the subcommand table's shape, the
// invocation a handler runs with, and the result it fills in.
#pragma once

#include "exit_codes.h"
#include "output/text_buf.h"

#include "cmd/table.h"
#include "vorn_interface.h"

#include <json-c/json.h>

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

namespace vornctl {

// What one subcommand produced: the fields of its JSON document, the text
// for people and the exit code. Both forms are built from the same data.
struct result {
	int code = exit_ok;
	json_object *doc = json_object_new_object(); // fields after command, ok, exit_code
	text_buf text;                                // for people; ends in a line feed when not empty
	char error[1024] = "";                        // one line for stderr; empty on success
	bool json_lines = false;                      // the document closes a stream of one-line objects
	bool printed = false;                         // the handler printed its output itself
	// doc is a document of its own, printed alone in either form (one line
	// of JSON), without command, ok and exit_code; on success only.
	bool bare = false;

	result() = default;
	~result() { json_object_put(doc); }
	result(const result &) = delete;
	result &operator=(const result &) = delete;
};

// Sets the exit code and the one-line error of r.
void fail(result &r, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Fields of r's document alone (details the text leaves out).
void put_int(result &r, const char *key, int64_t value);
void put_str(result &r, const char *key, const char *value);
void put_bool(result &r, const char *key, bool value);
void put(result &r, const char *key, json_object *value); // takes value

// Where a field shown in both forms goes: a member of obj and, for people,
// text. A result holds both forms until show picks one by --json (the rpcd
// bridge needs the JSON one whatever the command line said), so the print_
// family writes each field once, to both: the forms cannot drift apart.
struct fields {
	json_object *obj;
	text_buf &text;

	fields(json_object *o, text_buf &t) : obj(o), text(t) {}
	fields(result &r) : obj(r.doc), text(r.text) {} // NOLINT: a result is its own fields
};

// The member key with value, and value through fmt (%lld, %s) in the text.
void print_int(fields f, const char *key, const char *fmt, long long value);
void print_str(fields f, const char *key, const char *fmt, const char *value);
// The member key with value (any JSON, taken), and for people the text
// fmt makes of the arguments: for a value whose text is a summary of it.
void print_value(fields f, const char *key, json_object *value, const char *fmt, ...)
	__attribute__((format(printf, 4, 5)));

// Text for people alone: a line or a table that sums up members the JSON
// form holds one by one, or a piece it leaves out. Nothing else writes to
// a result's text, so that what both forms show is written by one call.
void print_text(fields f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// n bytes as they are, or escaped for a terminal (vorn_tools::escape_text's flags).
void print_text_bytes(fields f, const char *bytes, size_t n);
void print_text_escaped(fields f, const char *bytes, size_t n, unsigned flags);
class table_text;
void print_table(fields f, const table_text &table);

enum class arg_type : unsigned char {
	text,    // one word, passed on as it is: printable ASCII without blanks (0x21 to
	         // 0x7e); anything else would hand the daemon words or lines the
	         // argument does not name, or bytes a terminal or JSON reader takes amiss
	device,  // a text that names a device (completed from the names the daemon reports)
	line,    // any text, blanks included (raw's command text; a value with a parser of its own)
	mac,     // aa:bb:cc:dd:ee:ff
	integer, // a decimal number; within [min, max] where min < max: the limits the
	         // protocol or vornctl itself fixes; the daemon judges the rest
	choice,  // one of choices
	words,   // the rest of the command line, one word at least, each as text
	program, // a program to run: a path to an executable, or one found on the PATH
	path,    // a file or directory that vornctl itself opens: any text but an empty one
	hex,     // pairs of hex digits
	flag,    // an option without a value
};

// What bash completion offers for a value besides what its type gives: the
// bands, the events that docs/simulator.md names, the commands, the rpcd
// bridge's methods.
enum class offer : unsigned char { by_type, bands, events, commands, methods };

// An argument, or an option's value: how it is named, typed and checked.
struct arg_def {
	const char *name; // as help shows it (an option's: its value, e.g. FILE)
	arg_type type;
	const char *help; // meaning, unit, valid values
	long min = 0, max = 0;
	const char *const *choices = nullptr; // null-ended
	bool optional = false;
	const char *unit = nullptr; // of an integer, as its errors name it ("seconds")
	// Who judges the value where its type does not say it all, as help
	// shows it: "[checked here: ...]".
	const char *judged = nullptr;
	offer offers = offer::by_type;
};

struct option_def {
	const char *name;    // long name, without the dashes
	char short_name = 0; // 0: none
	arg_def value;       // type flag: the option takes none
	// Names a file that the daemon writes or vornctl reads with its own
	// rights: for the operator on the command line, never a caller of the
	// rpcd bridge.
	bool operator_only = false;
	const char *excludes = nullptr; // an option that makes no sense beside this one
	// An option whose value (one of needs_one_of; absent counts as not
	// one of them) this one only applies to.
	const char *needs = nullptr;
	const char *const *needs_one_of = nullptr;

	bool is_flag() const { return value.type == arg_type::flag; }
};

struct invocation;
using handler = void (*)(invocation &inv);

// One subcommand: one row of the table in commands.cpp. What it needs is
// said here, and the dispatcher reads it; no behaviour hangs on a name.
struct subcommand {
	const char *name;
	const char *group; // where --help lists it
	const char *summary;
	const arg_def *args = nullptr;
	int arg_count = 0;
	const option_def *options = nullptr;
	int option_count = 0;
	handler run;
	const vorn::command *row = nullptr; // the daemon command it sends; null for the others
	bool daemon = false;        // talks to the daemon (--simulate starts one for it)
	bool event_socket = false;  // attaches for events: bounds its own waits, not by --timeout
	bool bridge = false;        // speaks rpcd's plugin protocol: JSON alone, within its own deadline
	bool changes_state = false; // changes the daemon's state, or the device's
	bool not_a_method = false;  // left out of the rpcd bridge
};

constexpr int max_args = 8;
constexpr int max_options = 8;

// The options of vornctl itself, wherever they stand on the line.
struct globals {
	const char *socket = nullptr;
	bool simulate = false;
	bool json = false;
	unsigned timeout_sec = 0; // 0: the library's own waits only
	bool any_socket_owner = false;
};

// A command's arguments and options, from the command line or from the
// rpcd bridge's JSON, handed to the subcommand's handler once checked.
struct invocation {
	const subcommand *cmd = nullptr;
	const char *arg[max_args] = {};     // by position in cmd->args; null for an optional one left out
	char *const *words = nullptr;       // a words argument, when the command has one
	int word_count = 0;
	const char *option[max_options] = {}; // by position in cmd->options; null when not given, "" for a flag
	bool json = false;
	unsigned timeout_sec = 0;           // 0: the library's own waits only
	bool any_socket_owner = false;      // --trust-socket-owner, for a command that connects itself
	result r;
	// Made by the rpcd bridge, which answers within one deadline: a scan
	// result is polled once, and the deadline's object ends the plugin with 0.
	bool bridged = false;
	char held[max_args + max_options][24] = {}; // numbers the bridge took from JSON, as text

	// The value of the option named name; null when it was not given.
	const char *opt(const char *name) const;
	// The checked integer option named name; def when it was not given.
	long number(const char *name, long def) const;
	// The argument named name.
	const char *get(const char *name) const;

	~invocation() { free(const_cast<char **>(words)); } // a copy of the invocation's own
};

// Runs inv (parsed) against the daemon: the handler, within the --timeout.
void run_command(invocation &inv);

// The table, and the subcommand named name (null when none is).
const subcommand *commands(int *count);
const subcommand *find_command(const char *name);

} // namespace vornctl
