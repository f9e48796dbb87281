// SPDX-License-Identifier: MIT
// The command frame without its exchange: a row's text formatted into a
// bounded buffer (cut without error), and the result derived by kind from
// the exchange's result and the answer. The exported functions and vornctl
// share these steps; each runs the exchange itself.
#pragma once

#include "cmd/table.h"

#include <stdarg.h>
#include <stddef.h>

namespace vorn {

// A formatted command text: len bytes sent, uncut the length it would have
// had in a buffer without bound.
struct command_text {
	size_t len;
	size_t uncut;

	bool cut() const { return uncut > len; }
};

// Formats fmt into buf, bounded by size (> 0).
// The formats are the command table's; a row without conversions passes
// no arguments, which the printf format check would flag.
command_text format_text(char *buf, size_t size, const char *fmt, ...);
command_text vformat_text(char *buf, size_t size, const char *fmt, va_list ap);

// 0 after an answer, -2 when none came in time, -1 for any other failure:
// the result of a status command, and of the queries that pass -2 on.
int status_result(int exchange_rc);

// The command's result from the exchange's result and the answer. For an
// acknowledged command the reply buffer must have been cleared before the
// exchange: the "OK" test reads two bytes whatever the answer's length.
int result_by_kind(command_kind kind, int exchange_rc, const char *reply, size_t reply_len);

// How an answer says no: it begins with "FAIL" (the daemon's reason
// follows), or it is an acknowledged command's answer without its "OK".
enum class refusal : unsigned char { none, fail, not_ok };
refusal refusal_of(command_kind kind, const char *answer, size_t len);

// Row C's text with its arguments, in buf of C.shape.text_size bytes.
template <const command &C, typename... Args>
command_text format_command(char *buf, Args... args)
{
	return format_text(buf, C.shape.text_size, C.format, args...);
}

// Byte pos of an answer of len bytes; a byte the answer does not reach reads
// as 0, since the buffer may still hold an event dropped during the wait.
inline unsigned char answer_byte(const unsigned char *answer, size_t len, size_t pos)
{
	return pos < len ? answer[pos] : 0;
}

inline int answer_signed_byte(const unsigned char *answer, size_t len, size_t pos)
{
	return static_cast<signed char>(answer_byte(answer, len, pos));
}

} // namespace vorn
