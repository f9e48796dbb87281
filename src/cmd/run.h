// SPDX-License-Identifier: MIT
// A command row run on a connection: its text, one exchange with no event
// callback, and the result by kind.
#pragma once

#include "cmd/frame.h"
#include "vorn_interface.h"

namespace vorn {

// One exchange with no event callback.
int exchange(vorn_interface_ctrl *ctrl, const char *text, size_t len, void *reply, size_t *reply_len);

// Sends a text built for a row of this shape in one exchange; the result by
// the row's kind.
int run_text(vorn_interface_ctrl *ctrl, command_shape shape, const char *text, size_t len);

// Formats row c with the arguments in a buffer of its text_size, then run_text.
int run_row(vorn_interface_ctrl *ctrl, const command *c, ...);

// Runs row C with its arguments.
template <const command &C, typename... Args>
int run(vorn_interface_ctrl *ctrl, Args... args)
{
	static_assert(C.shape.text_size <= max_text_size);
	return run_row(ctrl, &C, args...);
}

} // namespace vorn
