// SPDX-License-Identifier: MIT
// The fixed-format commands: one row of the command table each.
#include "cmd/run.h"

namespace cmds = vorn::commands;
using vorn::run;

int vorn_interface_set_enrollee_bh_info(struct vorn_interface_ctrl *ctrl, const char *bh_info,
					uint8_t value)
{
	return run<cmds::enrollee_bh>(ctrl, bh_info, value);
}

// Reads six bytes from mac without a check, so the caller must pass a full address. They go to the
// row one by one, mac[0] first and role last, and that order has to match the row's format.
int vorn_interface_set_bss_role(struct vorn_interface_ctrl *ctrl, const uint8_t *mac, uint8_t role)
{
	return run<cmds::bss_role>(ctrl, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], role);
}

int vorn_interface_trigger_map_wps(struct vorn_interface_ctrl *ctrl, const char *ifname)
{
	return run<cmds::map_wps>(ctrl, ifname);
}

// Has the same signature as vorn_interface_bh_steer but uses the ap_bh_steer row. Mixing up the
// two rows would still compile, so check the row's name when editing either.
int vorn_interface_trigger_bh_steer(struct vorn_interface_ctrl *ctrl, const char *a, const char *b)
{
	return run<cmds::ap_bh_steer>(ctrl, a, b);
}

int vorn_interface_select_best_ap(struct vorn_interface_ctrl *ctrl)
{
	return run<cmds::select_best_ap>(ctrl);
}

// The threshold stays text: it is not parsed or range-checked here, unlike the backhaul
// priorities, which are read as numbers before anything is sent.
int vorn_interface_set_rssi_thresh(struct vorn_interface_ctrl *ctrl, const char *thresh)
{
	return run<cmds::rssi_thresh>(ctrl, thresh);
}

int vorn_interface_set_ChUtil_thresh(struct vorn_interface_ctrl *ctrl, const char *a, const char *b,
				     const char *c)
{
	return run<cmds::chutil_thresh>(ctrl, a, b, c);
}

int vorn_interface_mandate_steer(struct vorn_interface_ctrl *ctrl, const char *sta,
				 const char *target)
{
	return run<cmds::mandate_steer>(ctrl, sta, target);
}

int vorn_interface_bh_steer(struct vorn_interface_ctrl *ctrl, const char *a, const char *b)
{
	return run<cmds::bh_steer>(ctrl, a, b);
}

// enable is a text passed on as it is, not a flag tested here, so "0" is sent as an argument just
// as "1" is.
int vorn_interface_Set_Steer(struct vorn_interface_ctrl *ctrl, const char *enable)
{
	return run<cmds::set_steer>(ctrl, enable);
}

// No arguments follow the row, so its format must hold no conversion: one would read a value that
// was never passed. The same holds for the other functions here that take only ctrl.
int vorn_interface_config_renew(struct vorn_interface_ctrl *ctrl)
{
	return run<cmds::config_renew>(ctrl);
}

int vorn_interface_set_renew(struct vorn_interface_ctrl *ctrl)
{
	return run<cmds::renew>(ctrl);
}

int vorn_interface_set_dhcp_ctl(struct vorn_interface_ctrl *ctrl)
{
	return run<cmds::dhcp_ctl>(ctrl);
}

int vorn_interface_read_bh_config(struct vorn_interface_ctrl *ctrl)
{
	return run<cmds::read_bh_config>(ctrl);
}

int vorn_interface_forceChSwitch(struct vorn_interface_ctrl *ctrl, const char *a, const char *b,
				 const char *c, const char *d)
{
	return run<cmds::force_ch_switch>(ctrl, a, b, c, d);
}

int vorn_interface_set_txpower_percentage(struct vorn_interface_ctrl *ctrl, const char *a,
					  const char *b, const char *c)
{
	return run<cmds::txpower>(ctrl, a, b, c);
}

int vorn_interface_user_preferred_channel(struct vorn_interface_ctrl *ctrl, const char *channel)
{
	return run<cmds::preferred_channel>(ctrl, channel);
}

// Uses the de_stats row, not the de_dump row of vorn_interface_get_de_dump: no report file is read
// here, and the caller gets only the command's result.
int vorn_interface_trigger_de_dump(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	return run<cmds::de_stats>(ctrl, arg);
}

// Likewise separate from vorn_interface_get_ch_scan_dump, which sends the ch_scan_dump row and
// then reads a file.
int vorn_interface_trigger_ch_scan(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	return run<cmds::ch_scan>(ctrl, arg);
}

int vorn_interface_trigger_ch_plan_R2(struct vorn_interface_ctrl *ctrl, const char *arg)
{
	return run<cmds::ch_plan>(ctrl, arg);
}
