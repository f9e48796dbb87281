// How a result reaches the user: the JSON document or the text on standard
// output, the error line on standard error.
#pragma once

#include "vornctl.h"

namespace vornctl {

// The command's JSON document: command, ok, exit_code, error (on failure),
// then r's fields. The caller owns it.
json_object *document(const char *command, const result &r);

// Prints r as --json or text says; returns its exit code.
int show(const char *command, const result &r, bool json);

// One JSON object on one line, as monitor prints its events.
void print_json_line(json_object *obj);

} // namespace vornctl
