// SPDX-License-Identifier: MIT
// Onboarding actions of the sibling daemon, run as fixed command lines of
// its tool through the shell; the vorn daemon is not involved.
#include "cmd/onboarding.h"
#include "vorn_interface.h"

#include <stdlib.h>
#include <sys/wait.h>

namespace vorn {

const char reset_default_line[] = "kelbctrl ux0 map reset_default";

const char *onboarding_line(const char *mode)
{
	switch (mode[0]) {
	case '1':
		return "kelbctrl ux0 wps_pbc";
	case '0':
		return "kelbctrl ux0 map set_bh_type eth";
	default:
		return nullptr;
	}
}

int tool_result(int wait_status)
{
	return wait_status != -1 && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 ? 0 : -1;
}

} // namespace vorn

int vorn_interface_bh_reset_default(struct vorn_interface_ctrl *)
{
	return vorn::tool_result(system(vorn::reset_default_line));
}

int vorn_interface_trigger_onboarding(struct vorn_interface_ctrl *, const char *mode)
{
	const char *line = vorn::onboarding_line(mode);
	return line == nullptr ? -1 : vorn::tool_result(system(line));
}
