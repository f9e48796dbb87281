// SPDX-License-Identifier: MIT
// A growable text of malloc'd bytes, for what the exporter writes out
// (the metrics, a message's payload). Out of memory sets failed and keeps
// what was written before; the writer checks once, at the end.
#pragma once

#include <stddef.h>

namespace vorn_exporter {

struct text_out {
	char *data = nullptr; // NUL-ended once anything was written
	size_t len = 0;
	size_t cap = 0;
	bool failed = false;

	text_out() = default;
	text_out(const text_out &) = delete;
	text_out &operator=(const text_out &) = delete;
	~text_out();

	void clear(); // empties it, keeping the storage
	void add(const char *bytes, size_t n);
	void add(const char *s);
	[[gnu::format(printf, 2, 3)]] void addf(const char *format, ...);
	// A Prometheus label value: backslash, double quote and line feed escaped.
	void add_label_value(const char *s);
};

} // namespace vorn_exporter
