#include "cmd/frame.h"

#include <stdio.h>
#include <string.h>

namespace vorn {

namespace {

int result_by_kind(command_kind kind, int rc, const char *reply, size_t reply_len)
{
	switch (kind) {
	case command_kind::acknowledged:
		return rc >= 0 && reply[0] == 'O' && reply[1] == 'K' ? 0 : -1;
	case command_kind::status:
		return status_result(rc);
	case command_kind::any_answer:
		return rc < 0 ? -1 : 0;
	case command_kind::answer_length:
		if (rc < 0)
			return -1;
		return reply_len == 3 ? VORN_THREE_BYTE_ANSWER : static_cast<int>(reply_len);
	}
	return -1;
}

} // namespace

size_t vformat_text(char *buf, size_t size, const char *fmt, va_list ap)
{
	vsnprintf(buf, size, fmt, ap);
	return strlen(buf);
}

size_t format_text(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	const size_t len = vformat_text(buf, size, fmt, ap);
	va_end(ap);
	return len;
}

int exchange(vorn_interface_ctrl *ctrl, const char *text, size_t len, void *reply, size_t *reply_len)
{
	return vorn_interface_ctrl_request(ctrl, text, len, static_cast<char *>(reply), reply_len,
					   nullptr);
}

int status_result(int exchange_rc)
{
	if (exchange_rc == VORN_NO_ANSWER)
		return VORN_NO_ANSWER;
	return exchange_rc < 0 ? VORN_FAILED : VORN_OK;
}

int run_command(vorn_interface_ctrl *ctrl, const command &c, const char *fmt, ...)
{
	char text[max_text_size];
	va_list ap;
	va_start(ap, fmt);
	const size_t len = vformat_text(text, c.text_size, fmt, ap);
	va_end(ap);

	char reply[max_reply_capacity];
	size_t reply_len = c.reply_capacity;
	// The "OK" test reads two bytes whatever the answer's length.
	if (c.kind == command_kind::acknowledged)
		memset(reply, 0, c.reply_capacity);

	const int rc = exchange(ctrl, text, len, reply, &reply_len);
	return result_by_kind(c.kind, rc, reply, reply_len);
}

} // namespace vorn
