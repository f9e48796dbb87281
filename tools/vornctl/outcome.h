// What one subcommand produced: a JSON document for --json, the text for
// people, and the exit code. Both forms are built from the same data.
#pragma once

#include "exit_codes.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vornctl {

struct outcome {
	exit_code code = exit_ok;
	nlohmann::ordered_json data = nlohmann::ordered_json::object();
	std::string text;  // for people; ends in a line feed when not empty
	std::string error; // one line, for stderr; empty on success
	bool json_lines = false; // the JSON summary closes a stream of one-line documents
};

// Outcome of a library call that returned rc (0, -1, -2); errno as it left it.
outcome from_result(int rc, int saved_errno, const std::string &what);

// An outcome that failed for a reason of the tool's own (no daemon call).
outcome failure(exit_code code, const std::string &message);

// Shows the outcome on stdout/stderr in the selected form; returns the exit code.
int show(const std::string &command, const outcome &o, bool json);

} // namespace vornctl
