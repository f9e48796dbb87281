// SPDX-License-Identifier: MIT
/*
 * The smallest whole program that asks the daemon its role: the yardstick of
 * bench/oneshot for the process time of `vornctl -p SOCKET role`.
 *
 *   oneshot_role SOCKET     prints the role as a number; exit 0, else 1
 */
#include <vorn_interface.h>

#include <stdio.h>

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: oneshot_role SOCKET\n");
		return 2;
	}
	struct vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(argv[1]);
	if (!ctrl)
		return 1;
	int role = 0;
	const int rc = vorn_interface_get_role(ctrl, &role);
	vorn_interface_ctrl_close(ctrl);
	if (rc != 0)
		return 1;
	printf("%d\n", role);
	return 0;
}
