// SPDX-License-Identifier: MIT
#include "cmd/run.h"

#include <string.h>

namespace vorn {

int exchange(vorn_interface_ctrl *ctrl, const char *text, size_t len, void *reply, size_t *reply_len)
{
	return vorn_interface_ctrl_request(ctrl, text, len, static_cast<char *>(reply), reply_len,
					   nullptr);
}

int run_text(vorn_interface_ctrl *ctrl, command_shape shape, const char *text, size_t len)
{
	char reply[max_datagram_size];
	// Holds the capacity going in and the received length coming out.
	size_t reply_len = shape.reply_capacity;
	// The other kinds never look at the reply's bytes, so only this one needs them cleared.
	if (shape.kind == command_kind::acknowledged)
		memset(reply, 0, shape.reply_capacity);

	const int rc = exchange(ctrl, text, len, reply, &reply_len);
	return result_by_kind(shape.kind, rc, reply, reply_len);
}

// The row comes as a pointer because va_start on a reference parameter is undefined.
int run_row(vorn_interface_ctrl *ctrl, const command *c, ...)
{
	char text[max_text_size];
	va_list ap;
	va_start(ap, c);
	const command_text t = vformat_text(text, c->shape.text_size, c->format, ap);
	va_end(ap);
	return run_text(ctrl, c->shape, text, t.len);
}

} // namespace vorn
