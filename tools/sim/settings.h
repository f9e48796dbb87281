// SPDX-License-Identifier: MIT
// The settings of options by name: one table serves scenario files,
// command-line flags, "SIM key value" commands and the help text.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "simulator.h"

namespace vorn_sim {

enum class setting_scope { start_only, run_time };

// Sets key to value in opts; "" or why not. Flags take on/off, 1/0 or
// true/false. With scope run_time, settings of the mesh are refused.
std::string apply_setting(options &opts, std::string_view key, std::string_view value,
	setting_scope scope = setting_scope::start_only);
// Whether key names a setting.
bool is_setting(std::string_view key);
// The setting nearest to key within two edits, or among extra (more names
// that the caller takes); "" when none is that close.
std::string nearest_setting(std::string_view key, std::initializer_list<std::string_view> extra = {});
// The bounds of an integer setting; nullopt for the others.
std::optional<std::pair<int, int>> setting_bounds(std::string_view key);
// Whether key is a flag (its value may be left out on the command line).
bool is_flag_setting(std::string_view key);
// "key value" lines; '#' starts a comment; "" or the first error with its line.
std::string apply_scenario_file(options &opts, const std::string &path);
// "key=value" for every setting, one line each.
std::string describe_settings(const options &opts);
// One help line per setting, as command-line flags.
std::string settings_help();

} // namespace vorn_sim
