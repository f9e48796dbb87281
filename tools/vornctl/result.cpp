// SPDX-License-Identifier: MIT
#include "vornctl.h"

#include "output/table_text.h"

#include <stdarg.h>
#include <stdio.h>

namespace vornctl {

// A message longer than r.error is cut but stays NUL-ended.
void fail(result &r, int code, const char *fmt, ...)
{
	r.code = code;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(r.error, sizeof r.error, fmt, ap);
	va_end(ap);
}

void put(result &r, const char *key, json_object *value)
{
	json_object_object_add(r.doc, key, value);
}

void put_int(result &r, const char *key, int64_t value)
{
	put(r, key, json_object_new_int64(value));
}

void put_str(result &r, const char *key, const char *value)
{
	put(r, key, json_object_new_string(value));
}

void put_bool(result &r, const char *key, bool value)
{
	put(r, key, json_object_new_boolean(value));
}

void print_value(fields f, const char *key, json_object *value, const char *fmt, ...)
{
	json_object_object_add(f.obj, key, value);
	va_list ap;
	va_start(ap, fmt);
	f.text.vprintf(fmt, ap);
	va_end(ap);
}

void print_text(fields f, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	f.text.vprintf(fmt, ap);
	va_end(ap);
}

void print_text_bytes(fields f, const char *bytes, size_t n)
{
	f.text.append(bytes, n);
}

void print_text_escaped(fields f, const char *bytes, size_t n, unsigned flags)
{
	f.text.append_escaped(bytes, n, flags);
}

void print_table(fields f, const table_text &table)
{
	table.render(f.text);
}

// fmt must consume a long long, as %lld does.
void print_int(fields f, const char *key, const char *fmt, long long value)
{
	print_value(f, key, json_object_new_int64(value), fmt, value);
}

void print_str(fields f, const char *key, const char *fmt, const char *value)
{
	print_value(f, key, json_object_new_string(value), fmt, value);
}

} // namespace vornctl
