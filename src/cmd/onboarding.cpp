// Onboarding actions of the sibling daemon, run as fixed command lines of
// its tool through the shell; the vorn daemon is not involved.
#include "vorn_interface.h"

#include <stdlib.h>
#include <sys/wait.h>

namespace {

constexpr char reset_default_line[] = "kelbctrl ux0 map reset_default";
constexpr char push_button_line[] = "kelbctrl ux0 wps_pbc";
constexpr char ethernet_backhaul_line[] = "kelbctrl ux0 map set_bh_type eth";

// A tool that is missing (the shell's 127), fails or is killed has not done
// what the caller asked for, so only a clean exit counts as success.
int run_tool_line(const char *line)
{
	const int status = system(line);
	return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

} // namespace

int vorn_interface_bh_reset_default(struct vorn_interface_ctrl *)
{
	return run_tool_line(reset_default_line);
}

int vorn_interface_trigger_onboarding(struct vorn_interface_ctrl *, const char *mode)
{
	switch (mode[0]) {
	case '1':
		return run_tool_line(push_button_line);
	case '0':
		return run_tool_line(ethernet_backhaul_line);
	default:
		return -1;
	}
}
