// SPDX-License-Identifier: MIT
// A growing text buffer for what vornctl prints for people.
#pragma once

#include <stdarg.h>
#include <stddef.h>

namespace vornctl {

class text_buf {
public:
	text_buf() = default;
	~text_buf();
	text_buf(const text_buf &) = delete;
	text_buf &operator=(const text_buf &) = delete;

	void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	void vprintf(const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
	void append(const char *bytes, size_t n);
	// Bytes from the daemon, escaped for a terminal (vorn_tools::escape_text
	// with flags).
	void append_escaped(const char *bytes, size_t n, unsigned flags);
	// Pads with blanks to column width, counted from the last line feed.
	void pad_to(size_t width);
	// The column after the last line feed.
	size_t column() const;
	// text's words from here, a blank between two, each line ending by
	// column width and the next one going on at column indent. A bracketed
	// group ("[--count N]") is one word when it fits a line.
	void wrap(const char *text, size_t indent, size_t width = help_width);

	static constexpr size_t help_width = 80; // of what vornctl writes for people to read

	const char *c_str() const { return data_ != nullptr ? data_ : ""; }
	size_t size() const { return len_; }

private:
	void reserve(size_t more);
	char *data_ = nullptr;
	size_t len_ = 0;
	size_t cap_ = 0;
};

} // namespace vornctl
