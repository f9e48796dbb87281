// SPDX-License-Identifier: MIT
// `dataelements`: the mesh in the standard data model, built from the DE
// report and the topology report, each read whole. The document is the
// result itself, without vornctl's envelope, so that the rpcd bridge hands
// it on as it is.
#include "handlers/handlers.h"

#include "output/events.h"
#include "output/output.h"

#include "bytes.h"
#include "dataelements.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace rows = vorn::commands;

namespace {

// One line on standard error for each required member the reports lack,
// escaped as every text of the daemon's is.
void say_missing(const char *what, void *)
{
	text_buf line;
	line.append_escaped(what, strlen(what), vorn_tools::keep_utf8);
	fprintf(stderr, "vornctl: dataelements: not in the daemon's reports: %s\n", line.c_str());
}

// What the selection names that the mesh does not have, as the daemon's
// refusals of an unknown device say it: the device when it has none of
// that AL MAC, else the BSS.
void unknown_selection(invocation &inv, const vorn_de::sources &s, const vorn_de::selection &sel)
{
	bool no_device = sel.device != nullptr && sel.bssid == nullptr;
	if (sel.device != nullptr && !no_device) {
		vorn_de::selection device;
		device.device = sel.device;
		json_object_put(vorn_de::document(s, device, nullptr, nullptr, &no_device));
	}
	if (no_device)
		fail(inv.r, exit_failed, "dataelements: unknown device %s", sel.device);
	else
		fail(inv.r, exit_failed, "dataelements: unknown BSS %s", sel.bssid);
}

void build_document(invocation &inv, const char *de, const char *topology)
{
	char stamp[vorn_de::time_stamp_size];
	timestamp_now(stamp, sizeof stamp);
	const vorn_de::sources s{de, topology, stamp};
	vorn_de::selection sel;
	sel.device = inv.opt("device");
	sel.bssid = inv.opt("bss");
	bool unknown = false;
	json_object *doc = vorn_de::document(s, sel, say_missing, nullptr, &unknown);
	if (doc != nullptr) {
		json_object_put(inv.r.doc);
		inv.r.doc = doc;
		inv.r.bare = true;
	} else if (unknown) {
		unknown_selection(inv, s, sel);
	} else {
		fail(inv.r, exit_failed, "dataelements: the daemon's DE report does not begin with \"de dump v1\"");
	}
}

} // namespace

void run_dataelements(invocation &inv)
{
	char path[dump_path_size];
	char *de = nullptr, *topology = nullptr;
	size_t len = 0;
	if (read_dump(inv, rows::de_dump, nullptr, &de, &len, path) &&
	    read_dump(inv, rows::topology_dump, nullptr, &topology, &len, path))
		build_document(inv, de, topology);
	free(de);
	free(topology);
}

} // namespace vornctl
