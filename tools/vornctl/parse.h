// The subcommand's part of the command line, and the help texts, both from
// the subcommand table.
#pragma once

#include "vornctl.h"

namespace vornctl {

// Parses argv (argv[0] is the subcommand's name) into inv, whose cmd is
// set; false with the usage error in inv.r. *help is set by --help or -h.
bool parse_command(int argc, char **argv, invocation &inv, bool *help);

// "steer STA BSSID": the name, the arguments and the options.
void synopsis(const subcommand &c, text_buf &out);

// `vornctl COMMAND --help`.
void command_help(const subcommand &c, text_buf &out);

} // namespace vornctl
