// SPDX-License-Identifier: MIT
// How a result reaches the user: the JSON document or the text on standard
// output, the error line on standard error.
#pragma once

#include "vornctl.h"

namespace vornctl {

// The command's JSON document: command, ok, exit_code, error (on failure),
// then r's fields; a bare result's own document. The caller owns it.
json_object *document(const char *command, const result &r);

// obj as JSON text (json-c's flags) appended to out: every JSON vornctl
// prints goes through here, so that it is valid UTF-8 whatever the daemon
// sent. DEL, the C1 controls and every byte that is not part of valid UTF-8
// are written as \u00XX, XX the byte's value (for a C1 control, its code
// point).
void json_text(json_object *obj, int flags, text_buf &out);

// Prints r as --json or text says; returns its exit code.
int show(const char *command, const result &r, bool json);

// One JSON object on one line, as monitor prints its events.
void print_json_line(json_object *obj);

} // namespace vornctl
