// SPDX-License-Identifier: MIT
#include "text_out.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vorn_exporter {

namespace {

bool reserve(text_out &t, size_t extra)
{
	if (t.failed)
		return false;
	if (t.len + extra + 1 <= t.cap)
		return true;
	size_t cap = t.cap < 256 ? 256 : t.cap;
	while (cap < t.len + extra + 1)
		cap *= 2;
	char *grown = static_cast<char *>(realloc(t.data, cap));
	if (grown == nullptr) {
		t.failed = true;
		return false;
	}
	t.data = grown;
	t.cap = cap;
	return true;
}

} // namespace

text_out::~text_out()
{
	free(data);
}

void text_out::clear()
{
	len = 0;
	failed = false;
	if (data != nullptr)
		data[0] = '\0';
}

void text_out::add(const char *bytes, size_t n)
{
	if (!reserve(*this, n))
		return;
	memcpy(data + len, bytes, n);
	len += n;
	data[len] = '\0';
}

void text_out::add(const char *s)
{
	add(s, strlen(s));
}

void text_out::addf(const char *format, ...)
{
	char small[128];
	va_list ap;
	va_start(ap, format);
	const int n = vsnprintf(small, sizeof small, format, ap);
	va_end(ap);
	if (n < 0) {
		failed = true;
		return;
	}
	if (static_cast<size_t>(n) < sizeof small) {
		add(small, static_cast<size_t>(n));
		return;
	}
	if (!reserve(*this, static_cast<size_t>(n)))
		return;
	va_start(ap, format);
	vsnprintf(data + len, static_cast<size_t>(n) + 1, format, ap);
	va_end(ap);
	len += static_cast<size_t>(n);
}

void text_out::add_label_value(const char *s)
{
	for (const char *run = s;; s++) {
		const char c = *s;
		if (c != '\0' && c != '\\' && c != '"' && c != '\n')
			continue;
		add(run, static_cast<size_t>(s - run));
		if (c == '\0')
			return;
		add(c == '\n' ? "\\n" : c == '"' ? "\\\"" : "\\\\");
		run = s + 1;
	}
}

} // namespace vorn_exporter
