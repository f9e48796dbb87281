// The command frame: every daemon command formats its text into a bounded
// buffer (cut without error), runs one exchange with no event callback and
// derives its result from the exchange and, for some kinds, the answer.
#pragma once

#include "vorn_interface.h"

#include <stdarg.h>
#include <stddef.h>

namespace vorn {

enum class command_kind : unsigned char {
	acknowledged,  // 0 when the answer begins with "OK"; -1 otherwise and on every failure
	status,        // 0 for any answer; -2 no answer; -1 any other failure
	any_answer,    // 0 for any answer; -1 on every failure, no answer included
	answer_length, // the answer's length, -3 for exactly 3 bytes; -1 on every failure
};

// Largest command buffer and reply capacity of the formatted commands.
constexpr size_t max_text_size = 128;
constexpr size_t max_reply_capacity = 4096;

struct command {
	command_kind kind;
	unsigned short text_size;      // command buffer size: the text is cut to text_size - 1
	unsigned short reply_capacity; // how much of the answer is received
};

template <command_kind Kind, size_t TextSize, size_t ReplyCapacity>
constexpr command make_command()
{
	static_assert(TextSize > 0 && TextSize <= max_text_size);
	static_assert(ReplyCapacity <= max_reply_capacity);
	static_assert(Kind != command_kind::acknowledged || ReplyCapacity == 16);
	return {Kind, TextSize, ReplyCapacity};
}

// Formats fmt into buf, bounded by size (> 0); returns the length of the text.
size_t format_text(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
size_t vformat_text(char *buf, size_t size, const char *fmt, va_list ap)
	__attribute__((format(printf, 3, 0)));

// One exchange with no event callback.
int exchange(vorn_interface_ctrl *ctrl, const char *text, size_t len, void *reply, size_t *reply_len);

// 0 after an answer, -2 when none came in time, -1 for any other failure:
// the result of a status command, and of the queries that pass -2 on.
int status_result(int exchange_rc);

// One exchange whose answer is received and dropped; the result is a status
// command's.
template <size_t ReplyCapacity>
int exchange_for_status(vorn_interface_ctrl *ctrl, const char *text, size_t len)
{
	char reply[ReplyCapacity];
	size_t reply_len = sizeof reply;
	return status_result(exchange(ctrl, text, len, reply, &reply_len));
}

// Builds the command text of c from fmt, runs one exchange, derives the result.
int run_command(vorn_interface_ctrl *ctrl, const command &c, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

} // namespace vorn
