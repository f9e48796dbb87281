// SPDX-License-Identifier: MIT
// The value queries: a fixed command text, a reply capacity of the query's
// own, and the answer decoded into the caller's memory.
#include "cmd/run.h"

#include <stdlib.h>
#include <string.h>

namespace cmds = vorn::commands;
using vorn::answer_byte;
using vorn::answer_signed_byte;

namespace {

// The answer of a decoding query, in a reply buffer of the call's own.
struct short_answer {
	static constexpr size_t capacity = 29;
	unsigned char bytes[capacity];
	size_t len;
};

// One exchange of fixed text Q; when it gives 0, answer holds the received
// bytes and their count.
template <const vorn::command &Q>
int ask(vorn_interface_ctrl *ctrl, short_answer &answer)
{
	static_assert(Q.shape.reply_capacity <= short_answer::capacity);
	answer.len = Q.shape.reply_capacity;
	return vorn::status_result(vorn::exchange(ctrl, Q.format, strlen(Q.format), answer.bytes, &answer.len));
}

// Copies the answer of q, at most its capacity, to the start of buf.
int copy_interface_answer(vorn_interface_ctrl *ctrl, const vorn::command &q, uint8_t *buf)
{
	void *block = malloc(q.shape.reply_capacity);
	if (block == nullptr)
		return -1;

	size_t received = q.shape.reply_capacity;
	const int rc = vorn::status_result(vorn::exchange(ctrl, q.format, strlen(q.format), block, &received));
	if (rc == 0)
		memcpy(buf, block, received);
	free(block);
	return rc;
}

} // namespace

int vorn_interface_get_role(struct vorn_interface_ctrl *ctrl, int *role)
{
	short_answer answer;
	const int rc = ask<cmds::role>(ctrl, answer);
	if (rc == 0)
		*role = answer_signed_byte(answer.bytes, answer.len, 0);
	return rc;
}

int vorn_interface_get_conn_status(struct vorn_interface_ctrl *ctrl, int *status1, int *status2)
{
	short_answer answer;
	const int rc = ask<cmds::conn_status>(ctrl, answer);
	if (rc == 0) {
		*status1 = answer_signed_byte(answer.bytes, answer.len, 0);
		*status2 = answer_signed_byte(answer.bytes, answer.len, 4);
	}
	return rc;
}

int vorn_interface_bh_ConnectionStatus(struct vorn_interface_ctrl *ctrl, uint8_t *conn_status)
{
	short_answer answer;
	const int rc = ask<cmds::bh_conn_status>(ctrl, answer);
	if (rc == 0)
		*conn_status = answer_byte(answer.bytes, answer.len, 0);
	return rc;
}

int vorn_interface_bh_ConnectionType(struct vorn_interface_ctrl *ctrl, uint8_t *conn_type)
{
	short_answer answer;
	const int rc = ask<cmds::bh_conn_type>(ctrl, answer);
	if (rc == 0)
		*conn_type = answer_byte(answer.bytes, answer.len, 0);
	return rc;
}

int vorn_interface_get_client_db(struct vorn_interface_ctrl *ctrl, uint8_t *buf, size_t *buf_len)
{
	if (vorn::exchange(ctrl, cmds::client_db.format, strlen(cmds::client_db.format), buf, buf_len) < 0)
		return -1;
	return static_cast<int>(*buf_len / cmds::client_record_size);
}

int vorn_interface_get_bh_ap(struct vorn_interface_ctrl *ctrl, uint8_t *buf)
{
	return copy_interface_answer(ctrl, cmds::bh_ap, buf);
}

int vorn_interface_get_fh_ap(struct vorn_interface_ctrl *ctrl, uint8_t *buf)
{
	return copy_interface_answer(ctrl, cmds::fh_ap, buf);
}
