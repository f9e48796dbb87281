// SPDX-License-Identifier: MIT
// Aligned text tables: every column padded to its widest cell, two blanks
// apart. A cell may hold the daemon's bytes: each is kept escaped for a
// terminal, on one line.
#pragma once

#include "output/text_buf.h"

#include <stddef.h>

namespace vornctl {

class table_text {
public:
	table_text() = default;
	~table_text();
	table_text(const table_text &) = delete;
	table_text &operator=(const table_text &) = delete;

	void new_row();
	void cell(const char *text); // copied, escaped
	void cellf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
	void set(int row, int column, const char *text); // replaces a cell that exists; escaped
	bool empty() const { return rows_ == 0; }

	void render(text_buf &out) const;

private:
	static constexpr int max_columns = 12;
	struct row {
		char *cells[max_columns];
		int count;
	};
	row *rows_data_ = nullptr;
	int rows_ = 0;
	int cap_ = 0;
};

} // namespace vornctl
