// SPDX-License-Identifier: MIT
// Off-channel scans: the requests, and the result poll with its progress.
#include "handlers/handlers.h"

#include "daemon/daemon.h"
#include "daemon/loop.h"
#include "output/records.h"

#include "cmd/builders.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace vornctl {

namespace rows = vorn::commands;

void run_scan(invocation &inv)
{
	const vorn::command &row = *inv.cmd->row;
	char text[vorn::max_text_size];
	const vorn::command_text t = vorn::format_scan_request(row, text, inv.word_count, inv.words);
	if (t.cut()) {
		fail(inv.r, exit_usage,
		     "%s: %s... do not fit: the daemon's %u-byte command buffer takes %u characters, and these make %zu",
		     inv.cmd->name, inv.cmd->args[0].name, row.shape.text_size, row.shape.text_size - 1U, t.uncut);
		return;
	}
	datagram_answer a;
	if (ask(inv, row.shape.kind, text, t.len, a))
		show_answer(inv, a);
}

void run_scan_result(invocation &inv)
{
	const vorn::command &row = rows::scan_result;
	const char *band = inv.get("BAND");
	const char *name = "BAND";
	char text[vorn::max_text_size];
	const vorn::command_text t = vorn::format_text(text, row.shape.text_size, row.format, band);
	if (!text_fits(inv, row, t, &band, &name, 1))
		return;
	const bool progress = isatty(STDERR_FILENO) == 1 && !inv.bridged;
	int waiting = 0;
	bool ready = false;
	datagram_answer a;
	for (;;) {
		if (!ask(inv, row.shape.kind, text, t.len, a))
			break;
		ready = !vorn::is_waiting_answer(a.bytes, a.len);
		if (!ready)
			waiting++;
		// The bridge answers within its deadline: one poll says whether
		// the results are there, and the caller asks again.
		if (ready || inv.bridged) {
			show_answer(inv, a);
			put_scan_results(a.bytes, a.len, inv.r.doc);
			break;
		}
		if (waiting == rows::max_scan_polls) {
			fail(inv.r, exit_no_answer, "%s: the scan still had no results after %d polls", inv.cmd->name, waiting);
			break;
		}
		if (progress)
			fprintf(stderr, "\rwaiting for scan results: poll %d of %d", waiting, rows::max_scan_polls);
		// A signal or the deadline ends the pause as they end an answer's wait.
		pause_ms(rows::scan_poll_pause_sec * 1000L);
	}
	if (progress && waiting > 0)
		fputs("\r\033[K", stderr);
	put_int(inv.r, "waiting_polls", waiting);
	put_bool(inv.r, "ready", ready);
}

} // namespace vornctl
