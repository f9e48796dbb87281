// SPDX-License-Identifier: MIT
// The backhaul-priority command: two or three priorities, each checked
// before anything is sent.
#include "cmd/builders.h"
#include "cmd/run.h"

int vorn_interface_set_bh_priority(struct vorn_interface_ctrl *ctrl, const char *p1,
				   const char *p2, const char *p3)
{
	vorn::priorities p = {};
	if (!vorn::read_priorities(p1, p2, p3, &p))
		return -1;
	char text[vorn::max_text_size];
	vorn::command_text t;
	const vorn::command_shape shape = vorn::priority_command(p, text, &t);
	return vorn::run_text(ctrl, shape, text, t.len);
}
