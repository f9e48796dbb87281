// SPDX-License-Identifier: MIT
/*
 * Ask the vorn daemon a few questions.
 *
 *   cc queries.c -lvorn_interface -o queries
 *   ./queries [SOCKET]               (default /tmp/vornd.sock)
 *
 * Each call is one exchange and may block up to about 15 s: 5 s while the
 * daemon's socket is busy, then 10 s for the answer (result VORN_NO_ANSWER).
 */
#include <vorn_interface.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void show_role(struct vorn_interface_ctrl *ctrl)
{
	int role;
	int rc = vorn_interface_get_role(ctrl, &role);

	if (rc == VORN_OK)
		printf("role: %d\n", role);
	else
		printf("role: failed (%s)\n", rc == VORN_NO_ANSWER ? "no answer" : "error");
}

static void show_backhaul(struct vorn_interface_ctrl *ctrl)
{
	uint8_t status, type;

	if (vorn_interface_bh_ConnectionStatus(ctrl, &status) == 0 &&
	    vorn_interface_bh_ConnectionType(ctrl, &type) == 0)
		printf("backhaul: status %u, type %u\n", status, type);
	else
		printf("backhaul: failed\n");
}

static void show_clients(struct vorn_interface_ctrl *ctrl)
{
	uint8_t buf[200 * VORN_CLIENT_RECORD_SIZE];
	size_t len = sizeof buf;
	int count = vorn_interface_get_client_db(ctrl, buf, &len);
	int i;

	if (count < 0) {
		printf("clients: failed\n");
		return;
	}
	printf("clients: %d\n", count);
	for (i = 0; i < count; i++) {
		const uint8_t *mac = buf + i * VORN_CLIENT_RECORD_SIZE; /* each record starts with the MAC */
		printf("  %02x:%02x:%02x:%02x:%02x:%02x\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
	}
}

/* The daemon writes the report to a file that the library reads back. */
static void show_topology(struct vorn_interface_ctrl *ctrl)
{
	char *buf = malloc(VORN_DUMP_BUF_SIZE);
	size_t len;

	if (buf && vorn_interface_get_topology(ctrl, buf, &len, NULL) == 0)
		printf("topology (%zu bytes):\n%s", len, buf);
	else
		printf("topology: failed\n");
	free(buf);
}

int main(int argc, char **argv)
{
	const char *path = argc > 1 ? argv[1] : "/tmp/vornd.sock";
	struct vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(path);

	if (!ctrl) {
		fprintf(stderr, "cannot connect to %s: %s\n", path, strerror(errno));
		return 1;
	}
	show_role(ctrl);
	show_backhaul(ctrl);
	show_clients(ctrl);
	show_topology(ctrl);
	vorn_interface_ctrl_close(ctrl);
	return 0;
}
