// SPDX-License-Identifier: MIT
#include "cmd/frame.h"

#include <stdio.h>
#include <string.h>

namespace vorn {

command_text vformat_text(char *buf, size_t size, const char *fmt, va_list ap)
{
	const int uncut = vsnprintf(buf, size, fmt, ap);
	const size_t len = strlen(buf);
	// With size 8 and a text of 10 characters, len is 7 and uncut 10, so cut() is true.
	return {len, uncut < 0 ? len : static_cast<size_t>(uncut)};
}

command_text format_text(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	const command_text text = vformat_text(buf, size, fmt, ap);
	va_end(ap);
	return text;
}

int status_result(int exchange_rc)
{
	if (exchange_rc == VORN_NO_ANSWER)
		return VORN_NO_ANSWER;
	return exchange_rc < 0 ? VORN_FAILED : VORN_OK;
}

int result_by_kind(command_kind kind, int exchange_rc, const char *reply, size_t reply_len)
{
	switch (kind) {
	case command_kind::acknowledged:
		return exchange_rc >= 0 && reply[0] == 'O' && reply[1] == 'K' ? 0 : -1;
	case command_kind::status:
		return status_result(exchange_rc);
	case command_kind::any_answer:
		return exchange_rc < 0 ? -1 : 0;
	case command_kind::answer_length:
		if (exchange_rc < 0)
			return -1;
		// Three bytes give the special code instead of 3; an empty answer gives 0 and four bytes
		// give 4.
		return reply_len == 3 ? VORN_THREE_BYTE_ANSWER : static_cast<int>(reply_len);
	}
	return -1;
}

refusal refusal_of(command_kind kind, const char *answer, size_t len)
{
	if (len >= 4 && memcmp(answer, "FAIL", 4) == 0)
		return refusal::fail;
	if (kind == command_kind::acknowledged && !(len >= 2 && answer[0] == 'O' && answer[1] == 'K'))
		return refusal::not_ok;
	return refusal::none;
}

} // namespace vorn
