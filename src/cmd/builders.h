// SPDX-License-Identifier: MIT
// Command texts that are more than one format filled once: the scan
// requests' argument lists, the checked backhaul priorities and the
// higher-layer datagram. Built here for the exported functions and vornctl.
#pragma once

#include "cmd/frame.h"

namespace vorn {

// Row c's word (its format), then every argument followed by one blank,
// into buf (c's text_size bytes). A list that does not fit is cut at the buffer's end
// and sent cut, like any other over-long command text.
command_text format_scan_request(const command &c, char *buf, int count, const char *const *args);

// True for the poll answer that says the scan has not finished.
bool is_waiting_answer(const char *reply, size_t len);

// The result poll's view of one answer: prints "waiting for results" or
// "Got results", and returns whether the scan is still running.
bool note_poll_answer(const char *reply, size_t len);

// Two or three priorities, each a decimal text of 0 to 3.
struct priorities {
	int count;
	int value[3]; // the third is 0 for two priorities
};

// Reads p1, p2 and p3 (null for two priorities) into out, which must be
// zeroed; false when p1 or p2 is missing or any of them is no priority.
bool read_priorities(const char *p1, const char *p2, const char *p3, priorities *out);

// The text of p in buf (max_text_size bytes), and the shape of its row.
command_shape priority_command(const priorities &p, char *buf, command_text *text);

// The header "tx_higher_layer_data A B LEN " and len_text's number of
// payload bytes, in datagram (max_datagram_size bytes). Returns the
// datagram's length, or 0 when len_text is no length that fits after the
// header; nothing of the payload is read then.
size_t build_higher_layer(char *datagram, const char *a, const char *b, const char *len_text,
			  const void *payload);

} // namespace vorn
