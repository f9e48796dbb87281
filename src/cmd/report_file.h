// SPDX-License-Identifier: MIT
// Reading a dump file that the daemon wrote: the whole file as text, or why not.
#pragma once

#include <stddef.h>

namespace vorn {

enum class report_read : unsigned char {
	ok,
	no_file,   // it cannot be opened
	too_large, // longer than commands::max_report_size
	failed,    // its size cannot be told, or reading it failed
};

// Reads the file at path into buf (max_report_size + 1 bytes) as NUL-ended
// text; buf and *len are written only when the result is ok. Prints nothing.
report_read read_report_file(const char *path, char *buf, size_t *len);

} // namespace vorn
