// SPDX-License-Identifier: MIT
// Off-channel scan requests, built from argument lists of any length, and
// the poll that waits for the scan to finish.
#include "cmd/builders.h"
#include "cmd/run.h"
#include "os/pause.h"

namespace cmds = vorn::commands;

namespace {

int send_scan_request(vorn_interface_ctrl *ctrl, const vorn::command &c, int count,
		      const char *const *args)
{
	char text[vorn::max_text_size];
	const vorn::command_text t = vorn::format_scan_request(c, text, count, args);
	return vorn::run_text(ctrl, c.shape, text, t.len);
}

} // namespace

int vorn_interface_off_ch_scan_req(struct vorn_interface_ctrl *ctrl, int count,
				   const char *const *args)
{
	return send_scan_request(ctrl, cmds::scan_request, count, args);
}

int vorn_interface_off_ch_scan_req_noise(struct vorn_interface_ctrl *ctrl, int count,
					 const char *const *args)
{
	return send_scan_request(ctrl, cmds::scan_noise_request, count, args);
}

int vorn_interface_off_ch_scan_result(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	char text[vorn::max_text_size];
	const vorn::command_text t = vorn::format_command<cmds::scan_result>(text, arg);
	char reply[cmds::scan_result.shape.reply_capacity];

	for (int poll = 0; poll < cmds::max_scan_polls; poll++) {
		size_t reply_len = sizeof reply;
		const int rc = vorn::exchange(ctrl, text, t.len, reply, &reply_len);
		if (rc < 0)
			return vorn::status_result(rc);
		if (!vorn::note_poll_answer(reply, reply_len))
			return 0;
		vorn::pause_seconds(cmds::scan_poll_pause_sec);
	}
	// The scan has not finished: telling the caller it had would hand it
	// results that do not exist.
	return VORN_NO_ANSWER;
}
