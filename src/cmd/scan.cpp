// Off-channel scan requests, built from argument lists of any length, and
// the poll that waits for the scan to finish.
#include "cmd/frame.h"
#include "os/pause.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr size_t request_text_size = 200;
constexpr size_t poll_text_size = 100;
constexpr size_t scan_reply_capacity = 49;
constexpr int max_polls = VORN_SCAN_MAX_POLLS;
constexpr unsigned poll_pause_sec = 1;
constexpr char waiting_answer[] = "WAITING\n";
constexpr size_t waiting_answer_len = sizeof waiting_answer - 1;

// Every element is followed by one blank. A list that does not fit is cut
// at the buffer's end and sent cut, like any other over-long command text.
int send_scan_request(vorn_interface_ctrl *ctrl, const char *word, int count,
		      const char *const *args)
{
	char text[request_text_size];
	size_t len = vorn::format_text(text, sizeof text, "%s %s ", word, args[0]);
	for (int i = 1; i < count; i++)
		len += vorn::format_text(text + len, sizeof text - len, "%s ", args[i]);
	return vorn::exchange_for_status<scan_reply_capacity>(ctrl, text, len);
}

// Answers are not NUL-terminated: the test stays within the received bytes,
// and the daemon may end its text with a NUL inside the datagram.
bool is_waiting_answer(const char *reply, size_t len)
{
	const void *nul = memchr(reply, '\0', len);
	if (nul != nullptr)
		len = static_cast<size_t>(static_cast<const char *>(nul) - reply);
	return len == waiting_answer_len && memcmp(reply, waiting_answer, len) == 0;
}

} // namespace

int vorn_interface_off_ch_scan_req(struct vorn_interface_ctrl *ctrl, int count,
				   const char *const *args)
{
	return send_scan_request(ctrl, "off_ch_scan_req", count, args);
}

int vorn_interface_off_ch_scan_req_noise(struct vorn_interface_ctrl *ctrl, int count,
					 const char *const *args)
{
	return send_scan_request(ctrl, "get_ch_scan_noise", count, args);
}

int vorn_interface_off_ch_scan_result(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	char text[poll_text_size];
	const size_t len = vorn::format_text(text, sizeof text, "off_ch_scan_result %s", arg);
	char reply[scan_reply_capacity];

	for (int poll = 0; poll < max_polls; poll++) {
		size_t reply_len = sizeof reply;
		const int rc = vorn::exchange(ctrl, text, len, reply, &reply_len);
		if (rc < 0)
			return vorn::status_result(rc);
		if (!is_waiting_answer(reply, reply_len)) {
			puts("Got results");
			return 0;
		}
		puts("waiting for results");
		vorn::pause_seconds(poll_pause_sec);
	}
	// The scan has not finished: telling the caller it had would hand it
	// results that do not exist.
	return VORN_NO_ANSWER;
}
