// SPDX-License-Identifier: MIT
// The metrics file of node-exporter's textfile collector, replaced whole
// each time: a new file beside it (FILE.tmp- and random hex digits,
// created exclusively and never through a link), written, synced and
// renamed onto FILE, so that a reader sees the old text or the new one and
// a link planted at FILE is replaced, not followed.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace vorn_exporter {

struct textfile {
	const char *path = nullptr;
	int last_errno = 0; // of the last failure still in force; 0: the last write held
	FILE *err = stderr;
};

// Writes text (len bytes) to the file. A failure is one line on err, said
// again only when its error changes; a write that holds after one says so.
// Returns 0 or the errno of the failure.
int write_textfile(textfile &t, const char *text, size_t len);

} // namespace vorn_exporter
