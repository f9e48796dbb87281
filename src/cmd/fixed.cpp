// The fixed-format commands: one format, buffer size, reply capacity and
// kind each.
#include "cmd/frame.h"

using vorn::command;
using vorn::command_kind;
using vorn::make_command;
using vorn::run_command;

namespace {

constexpr command acknowledged_128 = make_command<command_kind::acknowledged, 128, 16>();
constexpr command acknowledged_64 = make_command<command_kind::acknowledged, 64, 16>();
constexpr command status_fixed = make_command<command_kind::status, 32, 29>();
constexpr command status_20 = make_command<command_kind::status, 20, 29>();
constexpr command status_50 = make_command<command_kind::status, 50, 29>();
constexpr command status_100 = make_command<command_kind::status, 100, 49>();
constexpr command report = make_command<command_kind::any_answer, 100, 4096>();
constexpr command report_length = make_command<command_kind::answer_length, 100, 4096>();

} // namespace

int vorn_interface_set_enrollee_bh_info(struct vorn_interface_ctrl *ctrl, const char *bh_info,
					uint8_t value)
{
	return run_command(ctrl, acknowledged_128, "set_enrollee_bh %s %02x", bh_info, value);
}

int vorn_interface_set_bss_role(struct vorn_interface_ctrl *ctrl, const uint8_t *mac, uint8_t role)
{
	return run_command(ctrl, acknowledged_128, "set_bss_role %02x:%02x:%02x:%02x:%02x:%02x %02x",
			   mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], role);
}

int vorn_interface_trigger_map_wps(struct vorn_interface_ctrl *ctrl, const char *ifname)
{
	return run_command(ctrl, acknowledged_64, "trigger_wps %s PBC", ifname);
}

int vorn_interface_trigger_bh_steer(struct vorn_interface_ctrl *ctrl, const char *a, const char *b)
{
	return run_command(ctrl, acknowledged_128, "ap_selection_bh_steer %s %s", a, b);
}

int vorn_interface_select_best_ap(struct vorn_interface_ctrl *ctrl)
{
	return run_command(ctrl, status_fixed, "SELECT BEST AP");
}

int vorn_interface_set_rssi_thresh(struct vorn_interface_ctrl *ctrl, const char *thresh)
{
	return run_command(ctrl, status_50, "SET rssith %s", thresh);
}

int vorn_interface_set_ChUtil_thresh(struct vorn_interface_ctrl *ctrl, const char *a, const char *b,
				     const char *c)
{
	return run_command(ctrl, status_50, "SET CH_Utilth %s %s %s", a, b, c);
}

int vorn_interface_mandate_steer(struct vorn_interface_ctrl *ctrl, const char *sta,
				 const char *target)
{
	return run_command(ctrl, status_50, "MANDATE_STEER %s %s", sta, target);
}

int vorn_interface_bh_steer(struct vorn_interface_ctrl *ctrl, const char *a, const char *b)
{
	return run_command(ctrl, status_50, "BHSTEER %s %s", a, b);
}

int vorn_interface_Set_Steer(struct vorn_interface_ctrl *ctrl, const char *enable)
{
	return run_command(ctrl, status_20, "STEER_EN_DIS %s", enable);
}

int vorn_interface_config_renew(struct vorn_interface_ctrl *ctrl)
{
	return run_command(ctrl, status_fixed, "CONFIG_RENEW");
}

int vorn_interface_set_renew(struct vorn_interface_ctrl *ctrl)
{
	return run_command(ctrl, status_fixed, "renew");
}

int vorn_interface_set_dhcp_ctl(struct vorn_interface_ctrl *ctrl)
{
	return run_command(ctrl, status_fixed, "dhcp_ctl");
}

int vorn_interface_read_bh_config(struct vorn_interface_ctrl *ctrl)
{
	return run_command(ctrl, status_fixed, "read_bh_config");
}

int vorn_interface_forceChSwitch(struct vorn_interface_ctrl *ctrl, const char *a, const char *b,
				 const char *c, const char *d)
{
	return run_command(ctrl, status_100, "force_ch_switch %s %s %s %s", a, b, c, d);
}

int vorn_interface_set_txpower_percentage(struct vorn_interface_ctrl *ctrl, const char *a,
					  const char *b, const char *c)
{
	return run_command(ctrl, status_100, "set_txpower_percentage %s %s %s", a, b, c);
}

int vorn_interface_user_preferred_channel(struct vorn_interface_ctrl *ctrl, const char *channel)
{
	return run_command(ctrl, status_100, "SET user_preferred_channel %s", channel);
}

int vorn_interface_trigger_de_dump(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	return run_command(ctrl, report, "get_de_stats %s", arg);
}

int vorn_interface_trigger_ch_scan(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	return run_command(ctrl, report_length, "CH_SCAN %s", arg);
}

int vorn_interface_trigger_ch_plan_R2(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	return run_command(ctrl, report_length, "CH_PLAN_R2 %s", arg);
}
