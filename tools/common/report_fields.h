// SPDX-License-Identifier: MIT
// The one way to take a line of the daemon's reports (and of its events)
// apart: blank-separated words, the fields among them written key=value.
// A line runs from line to eol (not included); nothing needs to end it.
#pragma once

#include <stddef.h>

namespace vorn_de {

// The value of "key=value" among the words of the line into out (size
// bytes, NUL-ended, cut to fit); false (out empty) when absent.
bool value_of(const char *line, const char *eol, const char *key, char *out, size_t size);

// The word after the line's first word (a device's name, an interface, a
// MAC) into out, as value_of writes it; empty when there is none.
void second_word(const char *line, const char *eol, char *out, size_t size);

// A piece of a line, where it lies: what the functions below find.
struct span {
	const char *text = nullptr;
	size_t len = 0;
};

// The value of "key=value" where it lies in the line; false when absent.
bool find_value(const char *line, const char *eol, const char *key, span *value);

// The value of "key=value" up to the line's end, blanks and all (a field
// that the report writes last because its value holds blanks); false when
// absent.
bool find_value_to_end(const char *line, const char *eol, const char *key, span *value);

// The line's word number n (1 is the first); false when it has fewer.
bool nth_word(const char *line, const char *eol, int n, span *word);

// An event's text (len bytes, not necessarily NUL-ended) after its "<N>"
// level, up to its first line end.
span event_line(const char *event, size_t len);

// The end of the line that begins at line: its '\n', or its NUL.
const char *line_end(const char *line);

} // namespace vorn_de
