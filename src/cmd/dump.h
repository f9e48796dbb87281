// SPDX-License-Identifier: MIT
// The dump retrievals' rows: command, default path and the message of a
// file too large; the path check and the reading of the report, shared by
// the blocking functions and the event-loop calls.
#pragma once

#include "cmd/table.h"

#include <stddef.h>

namespace vorn {

struct dump_report {
	const command &row;
	const char *default_path;
	const char *too_large_message; // printed when the file is too large; may be null
};

namespace dumps {
extern const dump_report topology;
extern const dump_report de_dump;
extern const dump_report ch_score;
extern const dump_report ch_scan;
} // namespace dumps

// The dump path for a caller's path (null: the default); null when the
// caller's path is too long.
const char *dump_path(const dump_report &report, const char *path);

// Reads the report the daemon wrote at path into buf (VORN_DUMP_BUF_SIZE
// bytes): 0, or -1 with the retrieval's message printed.
int read_report(const dump_report &report, const char *path, char *buf, size_t *len);

} // namespace vorn
