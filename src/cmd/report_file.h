// SPDX-License-Identifier: MIT
// Reading a dump file that the daemon wrote: the whole file as text, or why not.
#pragma once

#include <stddef.h>

namespace vorn {

enum class report_read : unsigned char {
	ok,
	no_file,   // it cannot be opened
	too_large, // longer than commands::max_report_size (read_whole_report: max_whole_report_size)
	failed,    // its size cannot be told, or reading it failed
};

// Reads the file at path into buf (max_report_size + 1 bytes) as NUL-ended
// text; buf and *len are written only when the result is ok. Prints nothing.
report_read read_report_file(const char *path, char *buf, size_t *len);

// A report of a mesh larger than the dump calls' buffer is read whole by
// the tools, up to a bound that no mesh the daemon serves comes near (its
// largest reports are under 400 000 bytes), so that a file that grows
// without end cannot take the memory.
constexpr size_t max_whole_report_size = 16u << 20;

// Reads the whole file at path as NUL-ended text into a buffer of malloc's
// (*text, freed by the caller) of *len bytes before the NUL; *text and
// *len are written only when the result is ok. Prints nothing.
report_read read_whole_report(const char *path, char **text, size_t *len);

} // namespace vorn
