// The subcommands of vornctl. Each family registers its subcommands with
// CLI11 and a handler that runs once the command line has been parsed.
#pragma once

#include "outcome.h"
#include "connection.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <string>

namespace vornctl {

struct context {
	daemon_connection &daemon;
	bool json;
};

using handler = std::function<outcome(context &)>;

class registry {
public:
	explicit registry(CLI::App &app) : app_(app) {}

	// A new subcommand whose handler runs when it was given.
	CLI::App *add(const std::string &name, const std::string &description, handler run);

	// The handler of the subcommand that was parsed; empty when none was.
	const handler *parsed() const;

private:
	CLI::App &app_;
	std::map<CLI::App *, handler> handlers_;
};

void add_setting_commands(registry &reg);  // acknowledged and status commands, triggers
void add_query_commands(registry &reg);    // value queries, client and interface answers
void add_dump_commands(registry &reg);     // dump retrievals
void add_scan_commands(registry &reg);     // off-channel scans and result polling
void add_local_commands(registry &reg);    // priority, the kelbctrl actions, send-data, raw
void add_overview_commands(registry &reg); // status
void add_monitor(registry &reg);           // monitor

// How a daemon command's library result is read.
enum class answer_use {
	acknowledged,  // 0 only when the daemon answered "OK"
	status,        // 0 for any answer, -2 without one
	any_answer,    // 0 for any answer, -1 for every failure
	answer_length, // the answer's length, -3 for a 3-byte answer
};

// One library call on the daemon_connection's connection, its result read as use says.
outcome call_daemon(context &ctx, answer_use use, const char *name,
		    const std::function<int(vorn_interface_ctrl *)> &call);

// Runs fn on the daemon_connection's connection; the no-daemon outcome when none opens.
outcome with_ctrl(context &ctx, const std::function<outcome(vorn_interface_ctrl *)> &fn);

} // namespace vornctl
