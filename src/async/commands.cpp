// SPDX-License-Identifier: MIT
// Every daemon command as an event-loop call. Each exported call names its
// row of the command table in the handle and jumps to the queueing
// function of its parameters (a few instructions each), its callback and
// userdata first; that function formats the row into the call's record with
// the arguments that follow.
// Input the blocking function refuses ends the call at the next dispatch
// with the blocking function's result.
#include "async/engine.h"

#include "cmd/builders.h"
#include "cmd/frame.h"
#include "cmd/onboarding.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

namespace cmds = vorn::commands;
using namespace vorn::async;
using vorn::command;

namespace {

// What of the answer a row's call receives: a status command's result
// does not depend on its answer, so its call receives all of it, a
// refusal's whole reason included (the blocking call's capacity is its
// own). The other kinds keep the blocking call's capacity, which their
// results follow.
size_t received_capacity(op kind, const command &row)
{
	if (kind == op::row && row.shape.kind == vorn::command_kind::status)
		return vorn::max_datagram_size;
	return row.shape.reply_capacity;
}

// A call of the row the exported call named.
call *prepare(vorn_async *a, vorn_async_cb cb, void *userdata)
{
	call *c = new_call(a, a->next_op, cb, userdata);
	if (c != nullptr) {
		c->row_kind = a->next_row->shape.kind;
		c->capacity = received_capacity(c->kind, *a->next_row);
	}
	return c;
}

// A datagram longer than a record's text goes into a buffer the record
// keeps for its later calls.
bool long_datagram(vorn_async *a, call *c)
{
	if (c->long_text == nullptr && (c->long_text = static_cast<char *>(malloc(vorn::max_datagram_size))) == nullptr) {
		release(a, c);
		errno = ENOMEM;
		return false;
	}
	c->datagram = c->long_text;
	return true;
}

// A dump retrieval's text: the checked path, which the report is read from.
uint32_t queue_dump(vorn_async *a, call *c, const char *path)
{
	const vorn::dump_report &report = *a->next_dump;
	path = vorn::dump_path(report, path);
	if (path == nullptr)
		return submit_failed(a, c, ENAMETOOLONG);
	if (!make_room(a, a->report, VORN_DUMP_BUF_SIZE)) {
		release(a, c);
		return 0;
	}
	c->dump = &report;
	c->len = vorn::format_text(c->text, report.row.shape.text_size, report.row.format, path).len;
	c->path_at = static_cast<unsigned short>(c->len - strlen(path));
	return submit(a, c);
}

// The row's arguments follow userdata.
uint32_t queue(vorn_async *a, vorn_async_cb cb, void *userdata, ...)
{
	const command &r = *a->next_row;
	va_list args;
	va_start(args, userdata);
	uint32_t id = 0;
	call *c = prepare(a, cb, userdata);
	if (c != nullptr && c->kind == op::dump) {
		id = queue_dump(a, c, va_arg(args, const char *));
	} else if (c != nullptr) {
		c->len = vorn::vformat_text(c->text, r.shape.text_size, r.format, args).len;
		id = submit(a, c);
	}
	va_end(args);
	return id;
}

uint32_t queue_scan_request(vorn_async *a, vorn_async_cb cb, void *userdata, int count, const char *const *args)
{
	call *c = prepare(a, cb, userdata);
	if (c == nullptr)
		return 0;
	c->len = vorn::format_scan_request(*a->next_row, c->text, count, args).len;
	return submit(a, c);
}

// A command text with a reply capacity the caller gives; reply_wait_ms 0:
// the handle's.
uint32_t queue_request(vorn_async *a, vorn_async_cb cb, void *userdata, const char *cmd, size_t cmd_len,
		       size_t reply_capacity, int reply_wait_ms = 0)
{
	if (cmd_len > max_request_size || reply_capacity > max_request_capacity || reply_wait_ms < 0) {
		errno = EINVAL;
		return 0;
	}
	if (!make_room(a, a->rx, reply_capacity))
		return 0;
	call *c = new_call(a, a->next_op, cb, userdata);
	if (c == nullptr || (cmd_len > sizeof c->text && !long_datagram(a, c)))
		return 0;
	memcpy(c->datagram, cmd, cmd_len);
	c->len = cmd_len;
	c->capacity = reply_capacity;
	if (reply_wait_ms > 0)
		c->reply_wait_ms = reply_wait_ms;
	return submit(a, c);
}

} // namespace

uint32_t vorn_async_request(struct vorn_async *a, const char *cmd, size_t cmd_len, size_t reply_capacity,
			    vorn_async_cb cb, void *userdata)
{
	a->next_op = op::request;
	return queue_request(a, cb, userdata, cmd, cmd_len, reply_capacity);
}

uint32_t vorn_async_request_timeout(struct vorn_async *a, const char *cmd, size_t cmd_len, size_t reply_capacity,
				    int reply_timeout_ms, vorn_async_cb cb, void *userdata)
{
	if (reply_timeout_ms < 1) {
		errno = EINVAL;
		return 0;
	}
	a->next_op = op::request;
	return queue_request(a, cb, userdata, cmd, cmd_len, reply_capacity, reply_timeout_ms);
}

// Parameters and arguments after the handle, in parentheses: P(...), or () for none.
#define P(...) (, __VA_ARGS__)
#define UNPAREN(...) __VA_ARGS__
// An exported call: its row and decoding, then the queueing function of its parameters.
#define CALL(name, params, args, table_row, kind, queue_fn)                                                \
	uint32_t vorn_interface_##name##_async(struct vorn_async *a UNPAREN params, vorn_async_cb cb,    \
					       void *userdata)                                            \
	{                                                                                           \
		a->next_row = &cmds::table_row;                                                     \
		a->next_op = op::kind;                                                              \
		return queue_fn(a, cb, userdata UNPAREN args);                                      \
	}
#define ROW(name, table_row, params, args) CALL(name, params, args, table_row, row, queue)
#define DUMP(name, report)                                                                         \
	uint32_t vorn_interface_##name##_async(struct vorn_async *a, const char *path, vorn_async_cb cb, \
					       void *userdata)                                            \
	{                                                                                           \
		a->next_dump = &vorn::dumps::report;                                                \
		a->next_row = &vorn::dumps::report.row;                                             \
		a->next_op = op::dump;                                                              \
		return queue(a, cb, userdata, path);                                                \
	}

ROW(set_enrollee_bh_info, enrollee_bh, P(const char *bh_info, uint8_t value), P(bh_info, value))
ROW(trigger_map_wps, map_wps, P(const char *ifname), P(ifname))
ROW(trigger_bh_steer, ap_bh_steer, P(const char *a1, const char *b), P(a1, b))
ROW(select_best_ap, select_best_ap, (), ())
ROW(set_rssi_thresh, rssi_thresh, P(const char *thresh), P(thresh))
ROW(set_ChUtil_thresh, chutil_thresh, P(const char *a1, const char *b, const char *c), P(a1, b, c))
ROW(mandate_steer, mandate_steer, P(const char *sta, const char *target), P(sta, target))
ROW(bh_steer, bh_steer, P(const char *a1, const char *b), P(a1, b))
ROW(Set_Steer, set_steer, P(const char *enable), P(enable))
ROW(config_renew, config_renew, (), ())
ROW(set_renew, renew, (), ())
ROW(set_dhcp_ctl, dhcp_ctl, (), ())
ROW(read_bh_config, read_bh_config, (), ())
ROW(forceChSwitch, force_ch_switch, P(const char *a1, const char *b, const char *c, const char *d), P(a1, b, c, d))
ROW(set_txpower_percentage, txpower, P(const char *a1, const char *b, const char *c), P(a1, b, c))
ROW(user_preferred_channel, preferred_channel, P(const char *channel), P(channel))
ROW(trigger_de_dump, de_stats, P(const char *arg), P(arg))
ROW(trigger_ch_scan, ch_scan, P(const char *arg), P(arg))
ROW(trigger_ch_plan_R2, ch_plan, P(const char *arg), P(arg))
CALL(get_role, (), (), role, role, queue)
CALL(get_conn_status, (), (), conn_status, conn_status, queue)
CALL(bh_ConnectionStatus, (), (), bh_conn_status, bh_status, queue)
CALL(bh_ConnectionType, (), (), bh_conn_type, bh_type, queue)
CALL(get_bh_ap, (), (), bh_ap, interfaces, queue)
CALL(get_fh_ap, (), (), fh_ap, interfaces, queue)
CALL(off_ch_scan_result, P(const char *arg), P(arg), scan_result, scan_poll, queue)
CALL(off_ch_scan_req, P(int count, const char *const *args), P(count, args), scan_request, row, queue_scan_request)
CALL(off_ch_scan_req_noise, P(int count, const char *const *args), P(count, args), scan_noise_request, row,
     queue_scan_request)
DUMP(get_topology, topology)
DUMP(get_de_dump, de_dump)
DUMP(get_ch_score_dump, ch_score)
DUMP(get_ch_scan_dump, ch_scan)

uint32_t vorn_interface_set_bss_role_async(struct vorn_async *a, const uint8_t *mac, uint8_t role, vorn_async_cb cb,
					   void *userdata)
{
	a->next_row = &cmds::bss_role;
	a->next_op = op::row;
	return queue(a, cb, userdata, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], role);
}

uint32_t vorn_interface_set_bh_priority_async(struct vorn_async *a, const char *p1, const char *p2, const char *p3,
					      vorn_async_cb cb, void *userdata)
{
	vorn::priorities p = {};
	const bool valid = vorn::read_priorities(p1, p2, p3, &p);
	a->next_row = &cmds::bh_priority_3;
	a->next_op = op::row;
	call *c = prepare(a, cb, userdata);
	if (c == nullptr)
		return 0;
	if (!valid)
		return submit_failed(a, c, EINVAL);
	vorn::command_text t;
	c->row_kind = vorn::priority_command(p, c->text, &t).kind;
	c->len = t.len;
	return submit(a, c);
}

uint32_t vorn_interface_bh_reset_default_async(struct vorn_async *a, vorn_async_cb cb, void *userdata)
{
	return queue_tool(a, vorn::reset_default_line, cb, userdata);
}

uint32_t vorn_interface_trigger_onboarding_async(struct vorn_async *a, const char *mode, vorn_async_cb cb,
						 void *userdata)
{
	return queue_tool(a, vorn::onboarding_line(mode), cb, userdata);
}

// The records of the answer are decoded; its text is the row's, which has
// no conversions.
uint32_t vorn_interface_get_client_db_async(struct vorn_async *a, size_t capacity, vorn_async_cb cb,
					    void *userdata)
{
	a->next_op = op::client_db;
	return queue_request(a, cb, userdata, cmds::client_db.format, strlen(cmds::client_db.format), capacity);
}

uint32_t vorn_interface_tx_higher_layer_data_async(struct vorn_async *a, const char *a1, const char *b,
						   const char *len_text, const void *payload, vorn_async_cb cb,
						   void *userdata)
{
	a->next_row = &cmds::higher_layer;
	a->next_op = op::row;
	call *c = prepare(a, cb, userdata);
	if (c == nullptr || !long_datagram(a, c))
		return 0;
	c->len = vorn::build_higher_layer(c->datagram, a1, b, len_text, payload);
	if (c->len == 0)
		return submit_failed(a, c, EINVAL);
	return submit(a, c);
}
