// SPDX-License-Identifier: MIT
#include "output/table_text.h"

#include "bytes.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

table_text::~table_text()
{
	// Only the first count cells of a row were ever set; the rest of the array is uninitialised.
	for (int r = 0; r < rows_; r++)
		for (int c = 0; c < rows_data_[r].count; c++)
			free(rows_data_[r].cells[c]);
	free(rows_data_);
}

namespace {

// Widths count bytes, so a column with UTF-8 in it comes out a little wide.
char *escaped_copy(const char *text)
{
	const size_t len = strlen(text);
	// Room for four bytes of output per byte of text, and the terminator.
	char *copy = static_cast<char *>(malloc(4 * len + 1));
	if (copy != nullptr)
		vorn_tools::escape_text(copy, text, len, vorn_tools::keep_utf8);
	return copy;
}

} // namespace

void table_text::new_row()
{
	if (rows_ == cap_) {
		const int cap = cap_ == 0 ? 16 : 2 * cap_;
		row *grown = static_cast<row *>(realloc(rows_data_, sizeof(row) * static_cast<size_t>(cap)));
		// A failed realloc leaves the old block valid, so rows_data_ and cap_ change only after it
		// succeeded.
		if (grown == nullptr)
			return;
		rows_data_ = grown;
		cap_ = cap;
	}
	// realloc does not clear the new rows, so count has to be zeroed before cell() reads it.
	rows_data_[rows_++].count = 0;
}

void table_text::cell(const char *text)
{
	if (rows_ == 0)
		return;
	row &r = rows_data_[rows_ - 1];
	// Cells beyond max_columns are dropped.
	if (r.count < max_columns)
		r.cells[r.count++] = escaped_copy(text);
}

void table_text::set(int row, int column, const char *text)
{
	if (row < 0 || row >= rows_ || column < 0 || column >= rows_data_[row].count)
		return;
	free(rows_data_[row].cells[column]);
	rows_data_[row].cells[column] = escaped_copy(text);
}

void table_text::cellf(const char *fmt, ...)
{
	// Longer text is cut to 255 bytes before it is escaped.
	char text[256];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof text, fmt, ap);
	va_end(ap);
	cell(text);
}

void table_text::render(text_buf &out) const
{
	size_t width[max_columns] = {};
	for (int r = 0; r < rows_; r++)
		for (int c = 0; c < rows_data_[r].count; c++)
			if (rows_data_[r].cells[c] != nullptr && strlen(rows_data_[r].cells[c]) > width[c])
				width[c] = strlen(rows_data_[r].cells[c]);
	for (int r = 0; r < rows_; r++) {
		const row &line = rows_data_[r];
		size_t col = 0;
		for (int c = 0; c < line.count; c++) {
			const char *text = line.cells[c] != nullptr ? line.cells[c] : "";
			// Padding comes before a cell and not after it, so a line has no trailing blanks.
			// Widths 6 and 4 start the first three columns at 0, 8 and 14.
			if (c > 0)
				out.pad_to(col);
			out.append(text, strlen(text));
			col += width[c] + 2;
		}
		out.append("\n", 1);
	}
}

} // namespace vornctl
