// SPDX-License-Identifier: MIT
#include "output/text_buf.h"

#include "bytes.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vornctl {

text_buf::~text_buf()
{
	free(data_);
}

// Out of memory there is nothing sensible left to print.
void text_buf::reserve(size_t more)
{
	// The extra byte is for the terminator that follows the contents.
	if (len_ + more + 1 <= cap_)
		return;
	size_t cap = cap_ == 0 ? 256 : cap_;
	// With 200 bytes held and 400 more wanted, 601 are needed, so 256 doubles to 1024.
	while (cap < len_ + more + 1)
		cap *= 2;
	char *grown = static_cast<char *>(realloc(data_, cap));
	if (grown == nullptr) {
		static constexpr char message[] = "vornctl: out of memory\n";
		// Ending the process here lets the callers write to data_ without checking for failure.
		[[maybe_unused]] const ssize_t n = write(STDERR_FILENO, message, sizeof message - 1);
		_exit(1);
	}
	data_ = grown;
	cap_ = cap;
}

void text_buf::append(const char *bytes, size_t n)
{
	reserve(n);
	memcpy(data_ + len_, bytes, n);
	len_ += n;
	data_[len_] = '\0';
}

void text_buf::append_escaped(const char *bytes, size_t n, unsigned flags)
{
	// The escaped text is written straight into the buffer, so its largest size is reserved first
	// and len_ then grows by what was really written.
	reserve(4 * n);
	len_ += vorn_tools::escape_text(data_ + len_, bytes, n, flags);
}

void text_buf::vprintf(const char *fmt, va_list ap)
{
	va_list again;
	// The measuring call uses up ap, so the real one needs its own copy.
	va_copy(again, ap);
	const int n = vsnprintf(nullptr, 0, fmt, ap);
	if (n > 0) {
		reserve(static_cast<size_t>(n));
		vsnprintf(data_ + len_, static_cast<size_t>(n) + 1, fmt, again);
		len_ += static_cast<size_t>(n);
	}
	va_end(again);
}

void text_buf::printf(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vprintf(fmt, ap);
	va_end(ap);
}

size_t text_buf::column() const
{
	size_t line_start = len_;
	while (line_start > 0 && data_[line_start - 1] != '\n')
		line_start--;
	return len_ - line_start;
}

void text_buf::pad_to(size_t width)
{
	for (size_t col = column(); col < width; col++)
		append(" ", 1);
}

namespace {

// The end of the word at p: the next blank outside brackets, or the next
// blank when the bracketed group is longer than a line of room.
const char *word_end(const char *p, size_t room)
{
	int depth = 0;
	const char *end = p;
	// A blank counts as part of the word while depth is above zero, so "[--count N]" stays whole.
	for (; *end != '\0' && (*end != ' ' || depth > 0); end++)
		depth += (*end == '[') - (*end == ']');
	return static_cast<size_t>(end - p) <= room ? end : p + strcspn(p, " ");
}

} // namespace

void text_buf::wrap(const char *text, size_t indent, size_t width)
{
	bool first = true;
	for (const char *p = text;; first = false) {
		p += strspn(p, " ");
		if (*p == '\0')
			return;
		// Without the test, an indent beyond width would wrap round to a huge unsigned room.
		const char *end = word_end(p, width > indent ? width - indent : 0);
		const size_t n = static_cast<size_t>(end - p);
		const size_t col = column();
		// At column 75 of 80, a blank and 4 bytes still fit and 5 do not. A line that holds
		// nothing beyond its indent is not broken again, so an overlong word is printed as it is.
		if (col > indent && col + (first ? 0 : 1) + n > width) {
			append("\n", 1);
			pad_to(indent);
		} else if (!first) {
			append(" ", 1);
		}
		append(p, n);
		p = end;
	}
}

} // namespace vornctl
