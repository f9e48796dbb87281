// Higher-layer data: a text header and the raw payload in one datagram.
#include "cmd/decimal.h"
#include "cmd/frame.h"

#include <string.h>

namespace {

constexpr size_t datagram_size = 4096;
constexpr size_t higher_layer_reply_capacity = 49;

} // namespace

int vorn_interface_tx_higher_layer_data(struct vorn_interface_ctrl *ctrl, const char *a,
					const char *b, const char *len_text, const void *payload)
{
	char datagram[datagram_size];
	const size_t header_len = vorn::format_text(datagram, sizeof datagram,
						    "tx_higher_layer_data %s %s %s ", a, b, len_text);

	// The length comes from the caller's text, so it is checked against the
	// room left after the header before a single payload byte is read.
	const vorn::decimal_value payload_len = vorn::read_decimal(len_text);
	if (!payload_len.fits || payload_len.value < 0 ||
	    static_cast<size_t>(payload_len.value) > sizeof datagram - header_len)
		return -1;
	const size_t n = static_cast<size_t>(payload_len.value);
	if (n != 0)
		memcpy(datagram + header_len, payload, n);

	return vorn::exchange_for_status<higher_layer_reply_capacity>(ctrl, datagram, header_len + n);
}
