// SPDX-License-Identifier: MIT
#include "cmd/builders.h"

#include "cmd/decimal.h"

#include <stdio.h>
#include <string.h>

namespace vorn {

command_text format_scan_request(const command &c, char *buf, int count, const char *const *args)
{
	command_text t = format_text(buf, c.shape.text_size, "%s %s ", c.format, args[0]);
	for (int i = 1; i < count; i++) {
		const command_text more = format_text(buf + t.len, c.shape.text_size - t.len, "%s ", args[i]);
		t.len += more.len;
		t.uncut += more.uncut;
	}
	return t;
}

// Answers are not NUL-terminated: the test stays within the received bytes,
// and the daemon may end its text with a NUL inside the datagram.
bool is_waiting_answer(const char *reply, size_t len)
{
	static constexpr char waiting[] = "WAITING\n";
	const void *nul = memchr(reply, '\0', len);
	if (nul != nullptr)
		len = static_cast<size_t>(static_cast<const char *>(nul) - reply);
	return len == sizeof waiting - 1 && memcmp(reply, waiting, len) == 0;
}

bool note_poll_answer(const char *reply, size_t len)
{
	const bool waiting = is_waiting_answer(reply, len);
	puts(waiting ? "waiting for results" : "Got results");
	return waiting;
}

namespace {

constexpr unsigned highest_priority = 3;

// Taken as unsigned, so every negative value fails the same test.
bool read_priority(const char *text, int *priority)
{
	const decimal_value d = read_decimal(text);
	if (!d.fits || static_cast<unsigned>(d.value) > highest_priority)
		return false;
	*priority = d.value;
	return true;
}

} // namespace

bool read_priorities(const char *p1, const char *p2, const char *p3, priorities *out)
{
	if (p1 == nullptr || p2 == nullptr)
		return false;
	const char *const texts[] = {p1, p2, p3};
	out->count = p3 == nullptr ? 2 : 3;
	for (int i = 0; i < out->count; i++)
		if (!read_priority(texts[i], &out->value[i]))
			return false;
	return true;
}

command_shape priority_command(const priorities &p, char *buf, command_text *text)
{
	// The two-priority format leaves the third value unread.
	const command &c = p.count == 2 ? commands::bh_priority_2 : commands::bh_priority_3;
	*text = format_text(buf, c.shape.text_size, c.format, p.count, p.value[0], p.value[1], p.value[2]);
	return c.shape;
}

size_t build_higher_layer(char *datagram, const char *a, const char *b, const char *len_text,
			  const void *payload)
{
	const size_t header_len = format_command<commands::higher_layer>(datagram, a, b, len_text).len;

	// The length comes from the caller's text, so it is checked against the
	// room left after the header before a single payload byte is read.
	const decimal_value payload_len = read_decimal(len_text);
	if (!payload_len.fits || payload_len.value < 0 ||
	    static_cast<size_t>(payload_len.value) > commands::higher_layer.shape.text_size - header_len)
		return 0;
	const size_t n = static_cast<size_t>(payload_len.value);
	if (n != 0)
		memcpy(datagram + header_len, payload, n);
	return header_len + n;
}

} // namespace vorn
