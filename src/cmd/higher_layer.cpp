// SPDX-License-Identifier: MIT
// Higher-layer data: a text header and the raw payload in one datagram.
#include "cmd/builders.h"
#include "cmd/run.h"

int vorn_interface_tx_higher_layer_data(struct vorn_interface_ctrl *ctrl, const char *a,
					const char *b, const char *len_text, const void *payload)
{
	char datagram[vorn::max_datagram_size];
	const size_t len = vorn::build_higher_layer(datagram, a, b, len_text, payload);
	if (len == 0)
		return -1;
	return vorn::run_text(ctrl, vorn::commands::higher_layer.shape, datagram, len);
}
