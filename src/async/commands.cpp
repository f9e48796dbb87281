// Every daemon command as an event-loop call: the command table's rows,
// formatted into the call's record, and the kind of decoding its answer
// gets. Input the blocking function refuses ends the call at the next
// dispatch with the blocking function's result.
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
using vorn::command_shape;

namespace {

call *prepare(vorn_async *a, op kind, command_shape shape, vorn_async_cb cb, void *userdata)
{
	call *c = new_call(a, kind, cb, userdata);
	if (c != nullptr) {
		c->row_kind = shape.kind;
		c->capacity = shape.reply_capacity;
	}
	return c;
}

// Row r's text with the arguments that follow userdata.
uint32_t queue_row(vorn_async *a, op kind, const command &r, vorn_async_cb cb, void *userdata, ...)
{
	call *c = prepare(a, kind, r.shape, cb, userdata);
	if (c == nullptr)
		return 0;
	va_list ap;
	va_start(ap, userdata);
	c->len = vorn::vformat_text(c->text, r.shape.text_size, r.format, ap).len;
	va_end(ap);
	return submit(a, c);
}

// A datagram longer than a record's text goes into a buffer the record
// keeps for its later calls.
char *long_datagram(call *c)
{
	if (c->long_text == nullptr)
		c->long_text = static_cast<char *>(malloc(vorn::max_datagram_size));
	return c->long_text;
}

uint32_t queue_scan_request(vorn_async *a, const command &r, int count, const char *const *args,
			    vorn_async_cb cb, void *userdata)
{
	call *c = prepare(a, op::row, r.shape, cb, userdata);
	if (c == nullptr)
		return 0;
	c->len = vorn::format_scan_request(r, c->text, count, args).len;
	return submit(a, c);
}

uint32_t queue_dump(vorn_async *a, const vorn::dump_report &report, const char *path, vorn_async_cb cb,
		    void *userdata)
{
	call *c = prepare(a, op::dump, report.row.shape, cb, userdata);
	if (c == nullptr)
		return 0;
	path = vorn::dump_path(report, path);
	if (path == nullptr)
		return submit_done(a, c, -1, ENAMETOOLONG);
	if (a->report == nullptr && (a->report = static_cast<char *>(malloc(VORN_DUMP_BUF_SIZE))) == nullptr) {
		release(a, c);
		errno = ENOMEM;
		return 0;
	}
	c->dump = &report;
	c->len = vorn::format_text(c->text, report.row.shape.text_size, report.row.format, path).len;
	c->path_at = static_cast<unsigned short>(c->len - strlen(path));
	return submit(a, c);
}

uint32_t queue_tool(vorn_async *a, const char *line, vorn_async_cb cb, void *userdata)
{
	call *c = new_call(a, op::tool, cb, userdata);
	if (c == nullptr)
		return 0;
	if (line == nullptr)
		return submit_done(a, c, -1, EINVAL);
	if (!start_tool(a, c, line))
		return submit_done(a, c, -1, errno);
	return submit(a, c);
}

} // namespace

uint32_t vorn_async_request(struct vorn_async *a, const char *cmd, size_t cmd_len, size_t reply_capacity,
			    vorn_async_cb cb, void *userdata)
{
	if (cmd_len > vorn::max_datagram_size || reply_capacity > max_request_capacity) {
		errno = EINVAL;
		return 0;
	}
	if (!grow_rx(a, reply_capacity))
		return 0;
	call *c = new_call(a, op::request, cb, userdata);
	if (c == nullptr)
		return 0;
	if (cmd_len > sizeof c->text && (c->datagram = long_datagram(c)) == nullptr) {
		release(a, c);
		errno = ENOMEM;
		return 0;
	}
	memcpy(c->datagram, cmd, cmd_len);
	c->len = cmd_len;
	c->capacity = reply_capacity;
	return submit(a, c);
}

#define ROW(name, table_row, params, ...)                                                                  \
	uint32_t vorn_interface_##name##_async(struct vorn_async *a params, vorn_async_cb cb,            \
					       void *userdata)                                            \
	{                                                                                           \
		return queue_row(a, op::row, cmds::table_row, cb, userdata __VA_OPT__(, ) __VA_ARGS__);    \
	}
#define P(...) , __VA_ARGS__

ROW(set_enrollee_bh_info, enrollee_bh, P(const char *bh_info, uint8_t value), bh_info, value)
ROW(trigger_map_wps, map_wps, P(const char *ifname), ifname)
ROW(trigger_bh_steer, ap_bh_steer, P(const char *a1, const char *b), a1, b)
ROW(select_best_ap, select_best_ap, )
ROW(set_rssi_thresh, rssi_thresh, P(const char *thresh), thresh)
ROW(set_ChUtil_thresh, chutil_thresh, P(const char *a1, const char *b, const char *c), a1, b, c)
ROW(mandate_steer, mandate_steer, P(const char *sta, const char *target), sta, target)
ROW(bh_steer, bh_steer, P(const char *a1, const char *b), a1, b)
ROW(Set_Steer, set_steer, P(const char *enable), enable)
ROW(config_renew, config_renew, )
ROW(set_renew, renew, )
ROW(set_dhcp_ctl, dhcp_ctl, )
ROW(read_bh_config, read_bh_config, )
ROW(forceChSwitch, force_ch_switch, P(const char *a1, const char *b, const char *c, const char *d), a1, b, c, d)
ROW(set_txpower_percentage, txpower, P(const char *a1, const char *b, const char *c), a1, b, c)
ROW(user_preferred_channel, preferred_channel, P(const char *channel), channel)
ROW(trigger_de_dump, de_stats, P(const char *arg), arg)
ROW(trigger_ch_scan, ch_scan, P(const char *arg), arg)
ROW(trigger_ch_plan_R2, ch_plan, P(const char *arg), arg)

uint32_t vorn_interface_set_bss_role_async(struct vorn_async *a, const uint8_t *mac, uint8_t role, vorn_async_cb cb,
					   void *userdata)
{
	return queue_row(a, op::row, cmds::bss_role, cb, userdata, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5],
			 role);
}

uint32_t vorn_interface_set_bh_priority_async(struct vorn_async *a, const char *p1, const char *p2, const char *p3,
					      vorn_async_cb cb, void *userdata)
{
	vorn::priorities p = {};
	const bool valid = vorn::read_priorities(p1, p2, p3, &p);
	call *c = prepare(a, op::row, cmds::bh_priority_3.shape, cb, userdata);
	if (c == nullptr)
		return 0;
	if (!valid)
		return submit_done(a, c, -1, EINVAL);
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

uint32_t vorn_interface_get_role_async(struct vorn_async *a, vorn_async_cb cb, void *userdata)
{
	return queue_row(a, op::role, cmds::role, cb, userdata);
}

uint32_t vorn_interface_get_conn_status_async(struct vorn_async *a, vorn_async_cb cb, void *userdata)
{
	return queue_row(a, op::conn_status, cmds::conn_status, cb, userdata);
}

uint32_t vorn_interface_bh_ConnectionStatus_async(struct vorn_async *a, vorn_async_cb cb, void *userdata)
{
	return queue_row(a, op::bh_status, cmds::bh_conn_status, cb, userdata);
}

uint32_t vorn_interface_bh_ConnectionType_async(struct vorn_async *a, vorn_async_cb cb, void *userdata)
{
	return queue_row(a, op::bh_type, cmds::bh_conn_type, cb, userdata);
}

uint32_t vorn_interface_get_client_db_async(struct vorn_async *a, size_t capacity, vorn_async_cb cb,
					    void *userdata)
{
	if (capacity > max_request_capacity) {
		errno = EINVAL;
		return 0;
	}
	if (!grow_rx(a, capacity))
		return 0;
	call *c = prepare(a, op::client_db, cmds::client_db.shape, cb, userdata);
	if (c == nullptr)
		return 0;
	c->len = vorn::format_text(c->text, cmds::client_db.shape.text_size, cmds::client_db.format).len;
	c->capacity = capacity;
	return submit(a, c);
}

uint32_t vorn_interface_get_bh_ap_async(struct vorn_async *a, vorn_async_cb cb, void *userdata)
{
	return queue_row(a, op::interfaces, cmds::bh_ap, cb, userdata);
}

uint32_t vorn_interface_get_fh_ap_async(struct vorn_async *a, vorn_async_cb cb, void *userdata)
{
	return queue_row(a, op::interfaces, cmds::fh_ap, cb, userdata);
}

uint32_t vorn_interface_get_topology_async(struct vorn_async *a, const char *path, vorn_async_cb cb, void *userdata)
{
	return queue_dump(a, vorn::dumps::topology, path, cb, userdata);
}

uint32_t vorn_interface_get_de_dump_async(struct vorn_async *a, const char *path, vorn_async_cb cb, void *userdata)
{
	return queue_dump(a, vorn::dumps::de_dump, path, cb, userdata);
}

uint32_t vorn_interface_get_ch_score_dump_async(struct vorn_async *a, const char *path, vorn_async_cb cb,
						void *userdata)
{
	return queue_dump(a, vorn::dumps::ch_score, path, cb, userdata);
}

uint32_t vorn_interface_get_ch_scan_dump_async(struct vorn_async *a, const char *path, vorn_async_cb cb,
					       void *userdata)
{
	return queue_dump(a, vorn::dumps::ch_scan, path, cb, userdata);
}

uint32_t vorn_interface_off_ch_scan_req_async(struct vorn_async *a, int count, const char *const *args,
					      vorn_async_cb cb, void *userdata)
{
	return queue_scan_request(a, cmds::scan_request, count, args, cb, userdata);
}

uint32_t vorn_interface_off_ch_scan_req_noise_async(struct vorn_async *a, int count, const char *const *args,
						    vorn_async_cb cb, void *userdata)
{
	return queue_scan_request(a, cmds::scan_noise_request, count, args, cb, userdata);
}

uint32_t vorn_interface_off_ch_scan_result_async(struct vorn_async *a, const char *arg, vorn_async_cb cb,
						 void *userdata)
{
	return queue_row(a, op::scan_poll, cmds::scan_result, cb, userdata, arg);
}

uint32_t vorn_interface_tx_higher_layer_data_async(struct vorn_async *a, const char *a1, const char *b,
						   const char *len_text, const void *payload, vorn_async_cb cb,
						   void *userdata)
{
	call *c = prepare(a, op::row, cmds::higher_layer.shape, cb, userdata);
	if (c == nullptr)
		return 0;
	if ((c->datagram = long_datagram(c)) == nullptr) {
		release(a, c);
		errno = ENOMEM;
		return 0;
	}
	c->len = vorn::build_higher_layer(c->datagram, a1, b, len_text, payload);
	if (c->len == 0)
		return submit_done(a, c, -1, EINVAL);
	return submit(a, c);
}
