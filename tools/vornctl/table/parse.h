// SPDX-License-Identifier: MIT
// The command line and the checks of every value, both from the subcommand
// table, and the help texts.
#pragma once

#include "vornctl.h"

namespace vornctl {

// What the global options before the command asked for besides globals.
enum class early { go, help, version, list, failed };

// The global options before the command (argv[0] is vornctl's name); the
// index of the command word in *at. -p, --json, --timeout and the others
// may also come after the command (parse_command).
early parse_globals(int argc, char **argv, globals &g, int *at, result &r);

// The subcommand named name; null with the usage error in r (an unknown
// name, with the nearest one when it is within two edits).
const subcommand *lookup_command(const char *name, result &r);

// Parses argv (argv[0] is the subcommand's name) into inv, whose cmd is
// set, and global options among them into g; false with the usage error
// in inv.r. *help is set by --help or -h.
bool parse_command(int argc, char **argv, globals &g, invocation &inv, bool *help);

// Checks inv's arguments and options, however they were given: each value
// by its type, and options that do not go together. False with the usage
// error in inv.r.
bool check_invocation(invocation &inv);

// "steer STA BSSID": the name, the arguments and the options.
void synopsis(const subcommand &c, text_buf &out);

// Wrapped lines of a synopsis go on at this column.
constexpr size_t usage_indent = 6;

// Whether c changes the daemon's state, as --list-commands says it:
// "changes" or "reads"; the bridge changes it by the methods it calls.
const char *state_word(const subcommand &c);
// The same as a sentence, for c's help.
const char *state_text(const subcommand &c);

// `vornctl COMMAND --help`.
void command_help(const subcommand &c, text_buf &out);

// The global options, as help and completion list them.
const option_def *global_options(int *count);

} // namespace vornctl
