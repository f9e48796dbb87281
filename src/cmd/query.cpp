// The value queries: a fixed command text, a reply capacity of the query's
// own, and the answer decoded into the caller's memory.
#include "cmd/frame.h"

#include <stdlib.h>
#include <string.h>

using vorn::exchange;
using vorn::status_result;

namespace {

struct fixed_query {
	const char *text;
	size_t text_len;
	size_t reply_capacity;
};

template <size_t N>
constexpr fixed_query make_query(const char (&text)[N], size_t reply_capacity)
{
	return {text, N - 1, reply_capacity};
}

constexpr fixed_query role_query = make_query("GET role", 9);
constexpr fixed_query conn_status_query = make_query("CONN_STATUS", 14);
constexpr fixed_query bh_conn_status_query = make_query("BH_CONN_STATUS", 29);
constexpr fixed_query bh_conn_type_query = make_query("BH_CONN_TYPE", 29);
constexpr fixed_query bh_ap_query = make_query("GET_BH_if_AP", VORN_AP_ANSWER_SIZE);
constexpr fixed_query fh_ap_query = make_query("GET_FH_if_AP", VORN_AP_ANSWER_SIZE);

// Received straight into the caller's buffer, whose size is the capacity.
constexpr char client_db_text[] = "get_client_DB 1 200";
constexpr size_t client_record_size = VORN_CLIENT_RECORD_SIZE;

// The answer of a decoding query, in a reply buffer of the call's own.
struct short_answer {
	static constexpr size_t capacity = 29;
	unsigned char bytes[capacity];
	size_t len;

	// A byte the answer does not reach reads as 0: the buffer may still hold
	// an event that was dropped during the wait.
	unsigned char at(size_t pos) const { return pos < len ? bytes[pos] : 0; }
};

static_assert(role_query.reply_capacity <= short_answer::capacity);
static_assert(conn_status_query.reply_capacity <= short_answer::capacity);
static_assert(bh_conn_status_query.reply_capacity <= short_answer::capacity);
static_assert(bh_conn_type_query.reply_capacity <= short_answer::capacity);

// One exchange; when it gives 0, answer holds the received bytes and their count.
int ask(vorn_interface_ctrl *ctrl, const fixed_query &q, short_answer &answer)
{
	answer.len = q.reply_capacity;
	return status_result(exchange(ctrl, q.text, q.text_len, answer.bytes, &answer.len));
}

int sign_extended(unsigned char byte)
{
	return static_cast<signed char>(byte);
}

// Copies the answer, at most the query's capacity, to the start of buf.
int copy_interface_answer(vorn_interface_ctrl *ctrl, const fixed_query &q, uint8_t *buf)
{
	void *block = malloc(q.reply_capacity);
	if (block == nullptr)
		return -1;

	size_t received = q.reply_capacity;
	const int rc = status_result(exchange(ctrl, q.text, q.text_len, block, &received));
	if (rc == 0)
		memcpy(buf, block, received);
	free(block);
	return rc;
}

} // namespace

int vorn_interface_get_role(struct vorn_interface_ctrl *ctrl, int *role)
{
	short_answer answer;
	const int rc = ask(ctrl, role_query, answer);
	if (rc == 0)
		*role = sign_extended(answer.at(0));
	return rc;
}

int vorn_interface_get_conn_status(struct vorn_interface_ctrl *ctrl, int *status1, int *status2)
{
	short_answer answer;
	const int rc = ask(ctrl, conn_status_query, answer);
	if (rc == 0) {
		*status1 = sign_extended(answer.at(0));
		*status2 = sign_extended(answer.at(4));
	}
	return rc;
}

int vorn_interface_bh_ConnectionStatus(struct vorn_interface_ctrl *ctrl, uint8_t *conn_status)
{
	short_answer answer;
	const int rc = ask(ctrl, bh_conn_status_query, answer);
	if (rc == 0)
		*conn_status = answer.at(0);
	return rc;
}

int vorn_interface_bh_ConnectionType(struct vorn_interface_ctrl *ctrl, uint8_t *conn_type)
{
	short_answer answer;
	const int rc = ask(ctrl, bh_conn_type_query, answer);
	if (rc == 0)
		*conn_type = answer.at(0);
	return rc;
}

int vorn_interface_get_client_db(struct vorn_interface_ctrl *ctrl, uint8_t *buf, size_t *buf_len)
{
	if (exchange(ctrl, client_db_text, sizeof client_db_text - 1, buf, buf_len) < 0)
		return -1;
	return static_cast<int>(*buf_len / client_record_size);
}

int vorn_interface_get_bh_ap(struct vorn_interface_ctrl *ctrl, uint8_t *buf)
{
	return copy_interface_answer(ctrl, bh_ap_query, buf);
}

int vorn_interface_get_fh_ap(struct vorn_interface_ctrl *ctrl, uint8_t *buf)
{
	return copy_interface_answer(ctrl, fh_ap_query, buf);
}
