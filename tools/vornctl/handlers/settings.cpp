// SPDX-License-Identifier: MIT
// Commands that send the caller's values in a row's format and show the
// daemon's answer: the settings and actions, backhaul priority,
// higher-layer data and raw command texts.
#include "handlers/handlers.h"

#include "daemon/daemon.h"

#include "bytes.h"
#include "cmd/builders.h"
#include "cmd/frame.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vornctl {

// Passes a text that came out whole; for a cut one it sets a usage error naming the argument at
// which the room ran out. The texts must be the ones t was formatted from, because the row's own
// share is found by subtracting their lengths.
bool text_fits(invocation &inv, const vorn::command &row, vorn::command_text t, const char *const *texts,
	       const char *const *names, int n)
{
	if (!t.cut())
		return true;
	size_t given = 0;
	for (int i = 0; i < n; i++)
		given += strlen(texts[i]);
	// What is left of the full, uncut length is the row's fixed characters, plus any value the
	// caller did not list in texts.
	const size_t fixed = t.uncut - given;
	const size_t most = row.shape.text_size - 1U;
	// Both are unsigned, so a fixed part longer than the buffer must give 0 here; the bare
	// subtraction would wrap to a huge room.
	const size_t room = most > fixed ? most - fixed : 0;
	size_t so_far = 0;
	int culprit = n - 1;
	// Blames the first argument whose running total passes the room: with room for 10 and lengths
	// 6, 3 and 4 the totals are 6, 9 and 13, so the third is named. With no arguments culprit
	// stays -1, and the message below then avoids indexing names.
	for (int i = 0; i < n; i++) {
		so_far += strlen(texts[i]);
		if (so_far > room) {
			culprit = i;
			break;
		}
	}
	fail(inv.r, exit_usage,
	     "%s: %s does not fit: the daemon's %u-byte command buffer leaves room for %zu characters of "
	     "arguments, and these have %zu",
	     inv.cmd->name, n > 0 ? names[culprit] : "the text", row.shape.text_size, room, given);
	return false;
}

namespace {

// Sends a text built for row and shows the answer.
void send(invocation &inv, const vorn::command &row, const char *text, size_t len)
{
	datagram_answer a;
	if (!ask(inv, row.shape.kind, text, len, a))
		return;
	show_answer(inv, a);
	// For this kind the length of the answer is put in the document as a member of its own, beside
	// the answer.
	if (row.shape.kind == vorn::command_kind::answer_length)
		put_int(inv.r, "answer_length", static_cast<int64_t>(a.len));
}

// Spreads the array into separate arguments, one for each text the row's format takes. n has to
// match that format and be at most 4: the default case reads a[0] to a[3] whatever n is.
vorn::command_text format_texts(const vorn::command &row, char *buf, const char *const *a, int n)
{
	const size_t size = row.shape.text_size;
	switch (n) {
	case 0:
		return vorn::format_text(buf, size, row.format);
	case 1:
		return vorn::format_text(buf, size, row.format, a[0]);
	case 2:
		return vorn::format_text(buf, size, row.format, a[0], a[1]);
	case 3:
		return vorn::format_text(buf, size, row.format, a[0], a[1], a[2]);
	default:
		return vorn::format_text(buf, size, row.format, a[0], a[1], a[2], a[3]);
	}
}

// Sends row with these texts in its format, unless one would be cut.
void send_texts(invocation &inv, const vorn::command &row, const char *const *texts, const char *const *names,
		int n)
{
	char text[vorn::max_text_size];
	const vorn::command_text t = format_texts(row, text, texts, n);
	if (text_fits(inv, row, t, texts, names, n))
		send(inv, row, text, t.len);
}

constexpr size_t max_payload_file = vorn::max_datagram_size + 1; // one more shows that it is too long

// The payload from --hex or --file into buf; false with the error set.
bool load_payload(invocation &inv, uint8_t *buf, size_t *len)
{
	const char *hex = inv.opt("hex");
	const char *file = inv.opt("file");
	// The two null tests are equal when both options are missing and when both are given, so one
	// check refuses both cases.
	if ((hex == nullptr) == (file == nullptr)) {
		fail(inv.r, exit_usage, "send-data: give the payload with exactly one of --hex or --file");
		return false;
	}
	if (hex != nullptr) {
		if (vorn_tools::parse_hex(hex, buf, max_payload_file, len))
			return true;
		fail(inv.r, exit_usage, "send-data: --hex wants pairs of hex digits, at most %zu bytes",
		     vorn::max_datagram_size);
		return false;
	}
	const int fd = open(file, O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		fail(inv.r, exit_usage, "send-data: cannot read %s: %s", file, strerror(errno));
		return false;
	}
	size_t got = 0;
	ssize_t n;
	// A read may return fewer bytes than asked for, so this goes on until end of file or a full
	// buffer. A longer file stops at max_payload_file, one byte more than a datagram holds, and
	// run_send_data then refuses it.
	while (got < max_payload_file && (n = read(fd, buf + got, max_payload_file - got)) != 0) {
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			fail(inv.r, exit_failed, "send-data: cannot read %s: %s", file, strerror(errno));
			close(fd);
			return false;
		}
		got += static_cast<size_t>(n);
	}
	close(fd);
	*len = got;
	return true;
}

constexpr size_t default_raw_capacity = vorn::max_datagram_size;

} // namespace

void run_text_row(invocation &inv)
{
	const char *names[max_args];
	// names runs parallel to inv.arg, so that text_fits can name the argument at the same index.
	for (int i = 0; i < inv.cmd->arg_count; i++)
		names[i] = inv.cmd->args[i].name;
	send_texts(inv, *inv.cmd->row, inv.arg, names, inv.cmd->arg_count);
}

void run_steering(invocation &inv)
{
	// The daemon gets a digit instead of the word; a value other than "on" becomes "0".
	const char *value = strcmp(inv.arg[0], "on") == 0 ? "1" : "0";
	const char *name = inv.cmd->args[0].name;
	send_texts(inv, *inv.cmd->row, &value, &name, 1);
}

void run_bss_role(invocation &inv)
{
	uint8_t mac[6];
	vorn_tools::parse_mac(inv.get("BSSID"), mac);
	const int role = atoi(inv.get("ROLE"));
	char text[vorn::max_text_size];
	const vorn::command_text t =
		vorn::format_command<vorn::commands::bss_role>(text, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], role);
	// Only numbers go into this format, so there is no free text for text_fits to measure or
	// blame.
	send(inv, vorn::commands::bss_role, text, t.len);
}

void run_enrollee_bh(invocation &inv)
{
	const char *info = inv.get("INFO");
	const char *name = "INFO";
	char text[vorn::max_text_size];
	const vorn::command_text t =
		vorn::format_command<vorn::commands::enrollee_bh>(text, info, atoi(inv.get("VALUE")));
	// Only INFO is listed, so the digits of VALUE count as part of the fixed text and reduce the
	// room reported for INFO.
	if (text_fits(inv, vorn::commands::enrollee_bh, t, &info, &name, 1))
		send(inv, vorn::commands::enrollee_bh, text, t.len);
}

void run_priority(invocation &inv)
{
	vorn::priorities p = {};
	// The arguments were checked against the same range.
	vorn::read_priorities(inv.arg[0], inv.arg[1], inv.arg[2], &p);
	char text[vorn::max_text_size];
	vorn::command_text t;
	// The command's shape depends on the priorities, so the kind to ask with comes from this call
	// and not from the table's row; send, which wants a row, is bypassed for that reason.
	const vorn::command_shape shape = vorn::priority_command(p, text, &t);
	datagram_answer a;
	if (ask(inv, shape.kind, text, t.len, a))
		show_answer(inv, a);
}

void run_send_data(invocation &inv)
{
	uint8_t payload[max_payload_file];
	size_t payload_len = 0;
	if (!load_payload(inv, payload, &payload_len))
		return;
	char len_text[24];
	snprintf(len_text, sizeof len_text, "%zu", payload_len);
	char datagram[vorn::max_datagram_size];
	// The payload may hold zero bytes, so the datagram is sent by the length returned here and
	// never measured as a string. A length of 0 means that it did not fit.
	const size_t len = vorn::build_higher_layer(datagram, inv.get("DEST"), inv.get("TYPE"), len_text, payload);
	if (len == 0) {
		fail(inv.r, exit_usage, "send-data: the header and the %zu-byte payload do not fit one %zu-byte datagram",
		     payload_len, vorn::max_datagram_size);
		return;
	}
	put_int(inv.r, "payload_length", static_cast<int64_t>(payload_len));
	send(inv, vorn::commands::higher_layer, datagram, len);
}

void run_raw(invocation &inv)
{
	const char *text = inv.get("TEXT");
	const size_t len = strlen(text);
	if (len > vorn::max_datagram_size) {
		fail(inv.r, exit_usage, "raw: TEXT has %zu bytes; one command datagram takes at most %zu", len,
		     vorn::max_datagram_size);
		return;
	}
	const size_t capacity = static_cast<size_t>(inv.number("capacity", default_raw_capacity));
	// One byte more than asked for shows an answer that was longer.
	char *buf = static_cast<char *>(malloc(capacity + 2));
	if (buf == nullptr) {
		fail(inv.r, exit_failed, "raw: out of memory");
		return;
	}
	answer a(buf, capacity + 1);
	if (ask(inv, vorn::command_kind::status, text, len, a)) {
		// With a capacity of 100 the buffer takes 101 bytes: an answer of 100 is whole, while
		// a.len of 101 proves that there was more, and it is trimmed back to 100.
		const bool cut = a.len > capacity;
		if (cut)
			a.len = capacity;
		// Byte for byte, the final line feed included.
		char *shown = static_cast<char *>(malloc(4 * a.len + 1));
		// Without memory for the escaped forms the answer's text is left out, but its length and
		// the cut flag are still reported.
		if (shown != nullptr) {
			vorn_tools::escape_bytes(shown, a.bytes, a.len);
			print_str(inv.r, "answer", "%s\n", shown);
			vorn_tools::hex_bytes(shown, a.bytes, a.len);
			put_str(inv.r, "answer_hex", shown);
			free(shown);
		}
		// This is the length after trimming, so for a cut answer it equals the capacity and not
		// what the daemon sent.
		put_int(inv.r, "length", static_cast<int64_t>(a.len));
		put_bool(inv.r, "cut", cut);
		// The notice goes to standard error, which keeps standard output to the answer or its JSON
		// document.
		if (cut)
			fprintf(stderr, "vornctl: raw: the answer is longer than %zu bytes; shown cut (--capacity)\n",
				capacity);
	}
	free(buf);
}

} // namespace vornctl
