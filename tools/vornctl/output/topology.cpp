// SPDX-License-Identifier: MIT
#include "output/topology.h"

#include "bytes.h"
#include "report_fields.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vornctl {

namespace {

using vorn_de::second_word;
using vorn_de::value_of;

bool starts_with(const char *line, const char *prefix)
{
	return strncmp(line, prefix, strlen(prefix)) == 0;
}

// A key that is not in the line gives a null pointer, which json-c stores as JSON null.
json_object *text_value(const char *line, const char *eol, const char *key)
{
	char v[128];
	return value_of(line, eol, key, v, sizeof v) ? json_object_new_string(v) : nullptr;
}

json_object *number_value(const char *line, const char *eol, const char *key)
{
	char v[32];
	if (!value_of(line, eol, key, v, sizeof v))
		return nullptr;
	char *end;
	const long n = strtol(v, &end, 10);
	// strtol also leaves end on the terminator for an empty value, hence the first test. "-58"
	// becomes a number, "5g" stays a string, so nothing the report said is lost.
	return *v != '\0' && *end == '\0' ? json_object_new_int64(n) : json_object_new_string(v);
}

// Role bits, which the report writes as two hex digits ("01"), as the
// number that the interface answers give (1).
json_object *role_bits_value(const char *line, const char *eol)
{
	char v[32];
	if (!value_of(line, eol, "role", v, sizeof v))
		return nullptr;
	char *end;
	// Base 16, unlike number_value: "10" gives 16.
	const long n = strtol(v, &end, 16);
	return *v != '\0' && *end == '\0' ? json_object_new_int64(n) : json_object_new_string(v);
}

// obj takes over the caller's reference to value, a null pointer is stored as JSON null, and a key
// that exists has its value replaced.
void add(json_object *obj, const char *key, json_object *value)
{
	json_object_object_add(obj, key, value);
}

// Null for a missing key and for a JSON null alike. A number comes back as its text, so this also
// serves rssi. The string belongs to the object and must not be freed or kept beyond it.
const char *str(json_object *obj, const char *key)
{
	json_object *v = json_object_object_get(obj, key);
	return v != nullptr ? json_object_get_string(v) : nullptr;
}

// Starts a device with no BSSs and no clients; add_bss and add_client fill these in from the lines
// that follow.
void add_device(const char *line, const char *eol, topology &t)
{
	char name[128];
	second_word(line, eol, name, sizeof name);
	char connected[8];
	value_of(line, eol, "connected", connected, sizeof connected);
	json_object *d = json_object_new_object();
	add(d, "name", json_object_new_string(name));
	add(d, "al_mac", text_value(line, eol, "al_mac"));
	add(d, "role", text_value(line, eol, "role"));
	add(d, "connected", json_object_new_boolean(strcmp(connected, "1") == 0));
	add(d, "backhaul", text_value(line, eol, "backhaul"));
	add(d, "parent", nullptr); // known once every device is read
	// The report's parent is the BSSID of the parent's BSS. It is kept under another key because
	// parent holds a device name.
	add(d, "parent_bssid", text_value(line, eol, "parent"));
	add(d, "rssi", number_value(line, eol, "rssi"));
	add(d, "bsses", json_object_new_array());
	// Counted up by add_client, one for each client line.
	add(d, "clients", json_object_new_int(0));
	json_object_array_add(t.devices, d);
}

// device stays owned by t.devices; the new BSS goes to its bsses list, where owner_of searches for
// it later.
void add_bss(const char *line, const char *eol, json_object *device)
{
	char ifname[64];
	second_word(line, eol, ifname, sizeof ifname);
	json_object *b = json_object_new_object();
	add(b, "ifname", json_object_new_string(ifname));
	add(b, "bssid", text_value(line, eol, "bssid"));
	add(b, "band", text_value(line, eol, "band"));
	add(b, "channel", number_value(line, eol, "channel"));
	add(b, "opclass", number_value(line, eol, "opclass"));
	add(b, "role", role_bits_value(line, eol));
	add(b, "ssid", text_value(line, eol, "ssid"));
	// The figure the report gives for this BSS, kept apart from the device's own count of client
	// lines.
	add(b, "clients", number_value(line, eol, "clients"));
	json_object_array_add(json_object_object_get(device, "bsses"), b);
}

void add_client(const char *line, const char *eol, json_object *device, topology &t)
{
	char mac[64];
	second_word(line, eol, mac, sizeof mac);
	json_object *c = json_object_new_object();
	add(c, "mac", json_object_new_string(mac));
	add(c, "bssid", text_value(line, eol, "bssid"));
	add(c, "rssi", number_value(line, eol, "rssi"));
	add(c, "band", text_value(line, eol, "band"));
	// The client remembers its device by name, since sorting t.clients takes it out of the
	// report's order.
	add(c, "device", json_object_new_string(str(device, "name")));
	json_object_array_add(t.clients, c);
	json_object *count = json_object_object_get(device, "clients");
	// Changes the number inside the device, so there is no new object to store and no reference to
	// release.
	json_object_set_int(count, json_object_get_int(count) + 1);
}

// The device that serves bssid; null when none does.
json_object *owner_of(const topology &t, const char *bssid)
{
	// A null bssid skips the loop, so a device without a parent BSSID has no owner. The comparison
	// is exact, and the first device in the report's order wins.
	for (size_t i = 0; bssid != nullptr && i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		json_object *bsses = json_object_object_get(d, "bsses");
		for (size_t j = 0; j < json_object_array_length(bsses); j++) {
			const char *b = str(json_object_array_get_idx(bsses, j), "bssid");
			if (b != nullptr && strcmp(b, bssid) == 0)
				return d;
		}
	}
	return nullptr;
}

// The first device whose role is controller, or null. The result is borrowed from t.devices.
json_object *controller_of(const topology &t)
{
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		if (str(d, "role") != nullptr && strcmp(str(d, "role"), "controller") == 0)
			return d;
	}
	return nullptr;
}

// An agent hangs from the owner of its parent BSS, or on Ethernet from the
// controller.
void resolve_parents(topology &t)
{
	json_object *controller = controller_of(t);
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		const char *backhaul = str(d, "backhaul");
		json_object *parent = nullptr;
		// A device with wifi backhaul and the parent BSSID that some device lists among its bsses
		// gets that device's name. The lookup needs the bsses of the whole report, so it cannot be
		// done while lines are still being read.
		if (backhaul != nullptr && strcmp(backhaul, "wifi") == 0)
			parent = owner_of(t, str(d, "parent_bssid"));
		else if (backhaul != nullptr && strcmp(backhaul, "ethernet") == 0 && d != controller)
			parent = controller;
		// Without a match parent stays null, and the device is drawn without an incoming link, as
		// a root is.
		if (parent != nullptr)
			add(d, "parent", json_object_new_string(str(parent, "name")));
	}
}

// The sort passes pointers to the array's slots, hence the double pointer. add_client gives each
// client a mac string, which strcmp relies on.
int by_mac(const void *a, const void *b)
{
	const char *x = str(*static_cast<json_object *const *>(a), "mac");
	const char *y = str(*static_cast<json_object *const *>(b), "mac");
	return strcmp(x, y);
}

// A missing value: "-" for people, null in JSON.
const char *shown(const char *text)
{
	return text != nullptr ? text : "-";
}

json_object *string_or_null(const char *text)
{
	return text != nullptr ? json_object_new_string(text) : nullptr;
}

// A DOT identifier or label: quoted, its lines (n of them) joined by DOT's
// \n. Each is escaped for a terminal first, as every text of the daemon's
// is, and then for DOT: quotes and backslashes.
void quoted_lines(text_buf &out, const char *const *lines, int n)
{
	out.append("\"", 1);
	for (int i = 0; i < n; i++) {
		// A backslash and an n, two characters that DOT reads as a line break in a label. They go
		// straight to out, since the loop below would double the backslash.
		if (i > 0)
			out.append("\\n", 2);
		text_buf safe;
		// This order matters: a backslash that the terminal escape brings in is doubled below, so
		// DOT shows it as it stands instead of reading it as an escape of its own.
		safe.append_escaped(shown(lines[i]), strlen(shown(lines[i])), vorn_tools::keep_utf8);
		for (const char *p = safe.c_str(); *p != '\0'; p++) {
			if (*p == '"' || *p == '\\')
				out.append("\\", 1);
			out.append(p, 1);
		}
	}
	out.append("\"", 1);
}

void quoted(text_buf &out, const char *text)
{
	// One string passed as a list of one line.
	quoted_lines(out, &text, 1);
}

// "wifi -58 dBm", "ethernet": a backhaul link's label.
void link_label(json_object *d, char *out, size_t size)
{
	// rssi may be a number, a string or null; the first two are printed as text, and null leaves
	// the type alone.
	json_object *rssi = json_object_object_get(d, "rssi");
	if (rssi != nullptr)
		snprintf(out, size, "%s %s dBm", shown(str(d, "backhaul")), json_object_get_string(rssi));
	else
		snprintf(out, size, "%s", shown(str(d, "backhaul")));
}

} // namespace

// Reads the report in one pass, in which an indented line belongs to the last device line before
// it. The parents are resolved and the clients sorted only once all lines are in. t is expected to
// be fresh, as devices and clients are added to what it holds.
void parse_topology(const char *report, topology &t)
{
	for (const char *line = report; *line != '\0';) {
		const char *eol = strchr(line, '\n');
		if (eol == nullptr)
			eol = line + strlen(line);
		// Counts lines of every kind, also those skipped below; topology_line falls back on this
		// number when no device was found.
		t.lines++;
		const size_t n = json_object_array_length(t.devices);
		// Null until the first device line, so a bss or client line before it is skipped.
		json_object *last = n > 0 ? json_object_array_get_idx(t.devices, n - 1) : nullptr;
		if (starts_with(line, "device "))
			add_device(line, eol, t);
		else if (last != nullptr && starts_with(line, "  bss "))
			add_bss(line, eol, last);
		else if (last != nullptr && starts_with(line, "  client "))
			add_client(line, eol, last, t);
		// On a last line without a line feed, line stays on the terminator and the loop ends.
		line = *eol == '\0' ? eol : eol + 1;
	}
	// A device can be listed before the one that serves it, so this waits for the last line.
	resolve_parents(t);
	json_object_array_sort(t.clients, by_mac);
}

void topology_line(const topology &t, char *out, size_t size)
{
	const size_t devices = json_object_array_length(t.devices);
	int agents = 0, connected = 0;
	for (size_t i = 0; i < devices; i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		if (str(d, "role") != nullptr && strcmp(str(d, "role"), "agent") == 0) {
			agents++;
			// A boolean reads as 0 or 1, so adding it counts the connected agents. A controller's
			// own state is not in the sum.
			connected += json_object_get_boolean(json_object_object_get(d, "connected"));
		}
	}
	// Whatever is not an agent counts as a controller here: 4 devices with 3 agents print 1
	// controller.
	if (devices == 0)
		snprintf(out, size, "%d report lines", t.lines);
	else
		snprintf(out, size, "%zu devices (%zu controller, %d agents, %d connected), %zu clients", devices,
			 devices - static_cast<size_t>(agents), agents, connected, json_object_array_length(t.clients));
}

void topology_table(const topology &t, table_text &table)
{
	if (json_object_array_length(t.devices) == 0)
		return;
	table.new_row();
	// The order must match the cells below: the six keys of texts, then connected, bsses and
	// clients. These nine columns fit the table's limit of twelve.
	static constexpr const char *header[] = {"device", "al_mac",    "role",  "backhaul", "parent",
						 "rssi",   "connected", "bsses", "clients"};
	for (const char *h : header)
		table.cell(h);
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		table.new_row();
		static constexpr const char *texts[] = {"name", "al_mac", "role", "backhaul", "parent", "rssi"};
		// Missing values print as "-", which keeps the later cells of the row in their columns.
		for (const char *key : texts)
			table.cell(shown(str(d, key)));
		table.cell(json_object_get_boolean(json_object_object_get(d, "connected")) ? "yes" : "no");
		table.cellf("%zu", json_object_array_length(json_object_object_get(d, "bsses")));
		table.cellf("%d", json_object_get_int(json_object_object_get(d, "clients")));
	}
}

namespace {

// One DOT edge: from -> to, with extra attributes (may be empty) and a label.
void dot_edge(text_buf &out, const char *from, const char *to, const char *attrs, const char *label)
{
	out.printf("\t");
	quoted(out, from);
	out.printf(" -> ");
	quoted(out, to);
	// attrs is written as it is, so it must be valid DOT and bring its own separator:
	// "style=dashed, " gives [style=dashed, label=...].
	out.printf(" [%slabel=", attrs);
	quoted(out, label);
	out.printf("];\n");
}

// The device named name; null when none is.
json_object *device_named(const topology &t, const char *name)
{
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		// The first match wins if two devices share a name.
		if (strcmp(str(d, "name"), name) == 0)
			return d;
	}
	return nullptr;
}

// A NetJSON node (label may be null) or link added to its list; the
// properties object is returned for the caller to fill.
json_object *netjson_node(json_object *nodes, const char *id, const char *label, const char *kind)
{
	json_object *node = json_object_new_object();
	add(node, "id", string_or_null(id));
	if (label != nullptr)
		add(node, "label", json_object_new_string(label));
	json_object *props = json_object_new_object();
	add(props, "kind", json_object_new_string(kind));
	add(node, "properties", props);
	// nodes now owns the node, and the node its properties. The pointer returned is borrowed: the
	// caller adds to it and must not release it.
	json_object_array_add(nodes, node);
	return props;
}

// An unknown end or type becomes JSON null, so the link still has all its members. As in
// netjson_node, the result is borrowed from the list.
json_object *netjson_link(json_object *links, const char *source, const char *target, const char *type)
{
	json_object *link = json_object_new_object();
	add(link, "source", string_or_null(source));
	add(link, "target", string_or_null(target));
	add(link, "cost", json_object_new_double(1.0));
	json_object *props = json_object_new_object();
	add(props, "type", string_or_null(type));
	add(link, "properties", props);
	json_object_array_add(links, link);
	return props;
}

} // namespace

namespace {

// A device's role and state as its node's look, so that the label says its
// name once: the controller filled and bold, an agent plain, a device that
// is not connected dashed; the role is the tooltip of the SVG form.
void device_node(text_buf &out, json_object *d)
{
	const char *role = str(d, "role");
	const bool controller = role != nullptr && strcmp(role, "controller") == 0;
	const bool connected = json_object_get_boolean(json_object_object_get(d, "connected"));
	// A missing al_mac shows as "-" on the second line.
	const char *label[] = {str(d, "name"), str(d, "al_mac")};
	out.printf("\t");
	quoted(out, str(d, "name"));
	out.printf(" [label=");
	quoted_lines(out, label, 2);
	out.printf(", tooltip=");
	quoted(out, role);
	// A node's own style replaces the graph's default, so rounded is repeated in both. A
	// controller keeps its filled look even when it is reported as not connected.
	out.printf("%s%s];\n", controller ? ", style=\"rounded,filled,bold\", fillcolor=\"#d7e7f7\"" : "",
		   connected || controller ? "" : ", style=\"rounded,dashed\"");
}

} // namespace

void topology_dot(const topology &t, bool with_clients, text_buf &out)
{
	out.printf("digraph mesh {\n\trankdir=TB;\n\tnode [shape=box, style=rounded];\n");
	for (size_t i = 0; i < json_object_array_length(t.devices); i++)
		device_node(out, json_object_array_get_idx(t.devices, i));
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		// A root, or a device whose parent was not found, stands as a node without an incoming
		// edge.
		if (str(d, "parent") == nullptr)
			continue;
		char label[300];
		link_label(d, label, sizeof label);
		dot_edge(out, str(d, "parent"), str(d, "name"), "", label);
	}
	// with_clients is part of the condition, so without it the loop does not run at all.
	for (size_t i = 0; with_clients && i < json_object_array_length(t.clients); i++) {
		json_object *c = json_object_array_get_idx(t.clients, i);
		char label[300];
		snprintf(label, sizeof label, "%s %s dBm", shown(str(c, "band")), shown(str(c, "rssi")));
		out.printf("\t");
		quoted(out, str(c, "mac"));
		out.printf(" [shape=ellipse];\n");
		// The device's name is also the identifier device_node gave it, so the edge meets that
		// node and makes no new one. The client's identifier is its MAC.
		dot_edge(out, str(c, "device"), str(c, "mac"), "style=dashed, ", label);
	}
	out.printf("}\n");
}

json_object *topology_netjson(const topology &t, bool with_clients)
{
	json_object *graph = json_object_new_object();
	json_object *controller = controller_of(t);
	add(graph, "type", json_object_new_string("NetworkGraph"));
	add(graph, "protocol", json_object_new_string("vorn"));
	add(graph, "version", json_object_new_string("1"));
	add(graph, "metric", nullptr);
	add(graph, "label", json_object_new_string("vorn mesh"));
	add(graph, "router_id", controller != nullptr ? string_or_null(str(controller, "al_mac")) : nullptr);
	json_object *nodes = json_object_new_array();
	json_object *links = json_object_new_array();
	for (size_t i = 0; i < json_object_array_length(t.devices); i++) {
		json_object *d = json_object_array_get_idx(t.devices, i);
		// Nodes are identified by AL MAC here, not by name as in DOT, so the links below have to
		// turn names into MACs.
		json_object *props = netjson_node(nodes, str(d, "al_mac"), str(d, "name"), "device");
		add(props, "role", string_or_null(str(d, "role")));
		// json_object_get takes a second reference because add gives one away. Without it,
		// releasing both t and the graph would free the same object twice. With it, the graph
		// stays valid after t is gone.
		add(props, "connected", json_object_get(json_object_object_get(d, "connected")));
		add(props, "bsses", json_object_get(json_object_object_get(d, "bsses")));
		add(props, "clients", json_object_get(json_object_object_get(d, "clients")));

		// parent holds a name, so the device is looked up again for its al_mac.
		json_object *parent = str(d, "parent") != nullptr ? device_named(t, str(d, "parent")) : nullptr;
		if (parent == nullptr)
			continue;
		// Links run from parent to child, the direction of the DOT edges.
		json_object *lp = netjson_link(links, str(parent, "al_mac"), str(d, "al_mac"), str(d, "backhaul"));
		add(lp, "rssi", json_object_get(json_object_object_get(d, "rssi")));
	}
	for (size_t i = 0; with_clients && i < json_object_array_length(t.clients); i++) {
		json_object *c = json_object_array_get_idx(t.clients, i);
		// The returned properties are not needed, as kind is all a client node has.
		netjson_node(nodes, str(c, "mac"), nullptr, "client");
		// The device the report lists the client under, as DOT has it.
		json_object *device = device_named(t, str(c, "device"));
		json_object *lp = netjson_link(links, device != nullptr ? str(device, "al_mac") : nullptr, str(c, "mac"),
					       "client");
		add(lp, "bssid", string_or_null(str(c, "bssid")));
		add(lp, "band", string_or_null(str(c, "band")));
		// Shared with the client by reference, as the device's values are above; a null stays
		// null.
		add(lp, "rssi", json_object_get(json_object_object_get(c, "rssi")));
	}
	// From here the graph owns both lists, so the caller releases everything with one
	// json_object_put on it.
	add(graph, "nodes", nodes);
	add(graph, "links", links);
	return graph;
}

} // namespace vornctl
