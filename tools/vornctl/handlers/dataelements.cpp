// SPDX-License-Identifier: MIT
// `dataelements`: the mesh in the standard data model, built from the DE
// report and the topology report, each read whole. The document is the
// result itself, without vornctl's envelope, so that the rpcd bridge hands
// it on as it is.
#include "handlers/handlers.h"

#include "output/output.h"

#include "bytes.h"
#include "dataelements.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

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

bool has_device(const char *de_report, const char *al_mac)
{
	json_object *ids = vorn_de::device_ids(de_report);
	bool found = false;
	for (size_t i = 0; !found && i < json_object_array_length(ids); i++)
		found = strcasecmp(json_object_get_string(json_object_array_get_idx(ids, i)), al_mac) == 0;
	json_object_put(ids);
	return found;
}

// What the selection names that the mesh does not have, as the daemon's
// refusals of an unknown device say it.
void unknown_selection(invocation &inv, const char *de_report, const vorn_de::selection &sel)
{
	if (sel.device != nullptr && !has_device(de_report, sel.device))
		fail(inv.r, exit_failed, "dataelements: unknown device %s", sel.device);
	else if (sel.device != nullptr)
		fail(inv.r, exit_failed, "dataelements: unknown BSS %s on device %s", sel.bssid, sel.device);
	else
		fail(inv.r, exit_failed, "dataelements: unknown BSS %s", sel.bssid);
}

void build_document(invocation &inv, const char *de, const char *topology)
{
	struct timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	char stamp[vorn_de::time_stamp_size];
	vorn_de::time_stamp(now, stamp);
	vorn_de::selection sel;
	sel.device = inv.opt("device");
	sel.bssid = inv.opt("bss");
	bool unknown = false;
	json_object *doc = vorn_de::document({de, topology, stamp}, sel, say_missing, nullptr, &unknown);
	if (doc != nullptr) {
		json_object_put(inv.r.doc);
		inv.r.doc = doc;
		inv.r.bare = true;
	} else if (unknown) {
		unknown_selection(inv, de, sel);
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
