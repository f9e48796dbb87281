// SPDX-License-Identifier: MIT
// The texts that come from the table: --help, --list-commands, `vornctl
// help COMMAND` and the bash completion.
#pragma once

#include "vornctl.h"

namespace vornctl {

extern const char synopsis_line[]; // "usage: vornctl ...", without a line feed

// `vornctl --help`: the global options, the commands by group, the exit codes.
void global_help(text_buf &out);

// `vornctl --list-commands`.
void list_commands();

// What `vornctl help values` describes beside the commands: the status codes.
extern const char values_topic[];

// `vornctl help [COMMAND]`.
void run_help(invocation &inv);

// `vornctl completion bash`: the script; `completion devices`: the names
// the daemon reports, one a line, for the script to offer.
void run_completion(invocation &inv);

} // namespace vornctl
