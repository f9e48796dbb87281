// SPDX-License-Identifier: MIT
#include "metrics.h"

#include "report_fields.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vorn_exporter {

namespace {

// The families, in the order they are written.
enum family : unsigned {
	f_daemon_up,
	f_daemon_role,
	f_mesh_connected,
	f_agents_connected,
	f_devices,
	f_clients,
	f_radio_channel,
	f_radio_utilisation,
	f_radio_noise,
	f_radio_txpower,
	f_bss_clients,
	f_bss_sent,
	f_bss_received,
	f_backhaul_rssi,
	f_backhaul_medium,
	f_backhaul_rate,
	f_client_signal,
	f_client_down,
	f_client_up,
	f_client_sent,
	f_client_received,
	f_events,
	f_steering,
	f_collections,
	f_collection_errors,
	f_collection_duration,
	f_collection_timestamp,
	f_mqtt_connected,
	f_mqtt_queued,
	f_mqtt_dropped,
	family_count
};

// The rows are looked up by family number, so they must stand in the order of the enum above.
struct family_row {
	const char *name;
	const char *type;
	const char *help;
};

// The array's size comes from family_count, so a row too few still compiles and leaves null
// pointers at the end. Add the enum member and its row together, at the same place.
constexpr family_row families[family_count] = {
	{"vorn_daemon_up", "gauge", "1 while the daemon answers, 0 while it is gone."},
	{"vorn_daemon_role", "gauge", "The daemon's role: 1 for the current one, 0 for the others."},
	{"vorn_mesh_connected", "gauge", "1 when this device is connected to the mesh."},
	{"vorn_agents_connected", "gauge", "Agents connected, as the daemon counts them."},
	{"vorn_devices", "gauge", "Devices of the mesh."},
	{"vorn_clients", "gauge", "Clients associated with the mesh."},
	{"vorn_radio_channel", "gauge", "The radio's current channel."},
	{"vorn_radio_utilisation_ratio", "gauge", "Share of time the radio's channel is busy, 0 to 1."},
	{"vorn_radio_noise_dbm", "gauge", "Noise on the radio's channel, dBm."},
	{"vorn_radio_transmit_power_dbm", "gauge", "The radio's transmit power, dBm."},
	{"vorn_bss_clients", "gauge", "Clients associated with the BSS."},
	{"vorn_bss_unicast_sent_bytes_total", "counter", "Unicast bytes the BSS sent to its clients."},
	{"vorn_bss_unicast_received_bytes_total", "counter", "Unicast bytes the BSS received from its clients."},
	{"vorn_backhaul_rssi_dbm", "gauge", "Signal of a Wi-Fi backhaul link at its agent, dBm."},
	{"vorn_backhaul_medium", "gauge", "The medium of an agent's backhaul link (always 1)."},
	{"vorn_backhaul_phy_rate_bytes_per_second", "gauge", "PHY rate of an agent's backhaul link."},
	{"vorn_client_signal_dbm", "gauge", "The client's signal at its BSS, dBm."},
	{"vorn_client_downlink_rate_bytes_per_second", "gauge", "The last data rate towards the client."},
	{"vorn_client_uplink_rate_bytes_per_second", "gauge", "The last data rate from the client."},
	{"vorn_client_sent_bytes_total", "counter", "Bytes sent to the client on its BSS."},
	{"vorn_client_received_bytes_total", "counter", "Bytes received from the client on its BSS."},
	{"vorn_events_total", "counter", "The daemon's events, by name."},
	{"vorn_steering_actions_total", "counter", "Steering actions the daemon reported, by kind."},
	{"vorn_collections_total", "counter", "Collections that completed."},
	{"vorn_collection_errors_total", "counter", "Collections that failed."},
	{"vorn_collection_duration_seconds", "gauge", "Wall time of the last collection."},
	{"vorn_collection_timestamp_seconds", "gauge", "When the last collection completed, Unix time."},
	{"vorn_mqtt_connected", "gauge", "1 while the broker holds the connection."},
	{"vorn_mqtt_queued_notifications", "gauge", "Notifications waiting for the broker."},
	{"vorn_mqtt_dropped_total", "counter", "Notifications dropped because the queue was full."},
};

constexpr size_t field_size = 80;
// Rates come in Mbit/s; the base unit is the byte.
constexpr long long bytes_per_mbit = 125000;
// Counts the terminating NUL, so a medium of up to 63 characters is exported.
constexpr size_t medium_size = 64;

// A report's number as it is: an optional minus, digits.
bool is_integer(const char *s)
{
	if (*s == '-')
		s++;
	// Tested after the minus has been skipped, so an empty text and a lone "-" are both refused.
	if (*s == '\0')
		return false;
	for (; *s != '\0'; s++)
		if (*s < '0' || *s > '9')
			return false;
	return true;
}

// Collects samples in one buffer per family. The reports are walked device by device, which yields
// the families interleaved, while the text format wants all the samples of a family in one group
// under its HELP and TYPE.
struct writer {
	text_out bodies[family_count];
	text_out labels; // the current sample's {...}

	// Labels stay in force for every sample until this is called again, so it must also come
	// before a sample that has none.
	void begin_labels() { labels.clear(); }
	// The closing brace is left to sample(), so a label can still be added after a sample has been
	// written, as backhaul_line() does.
	void label(const char *key, const char *value)
	{
		labels.add(labels.len == 0 ? "{" : ",");
		labels.add(key);
		labels.add("=\"");
		labels.add_label_value(value);
		labels.add("\"");
	}
	void sample(family f, const char *value)
	{
		text_out &b = bodies[f];
		b.add(families[f].name);
		if (labels.len > 0) {
			b.add(labels.data, labels.len);
			b.add("}");
		}
		b.add(" ");
		b.add(value);
		b.add("\n");
	}
	void sample_u(family f, uint64_t v)
	{
		// The largest 64-bit value has 20 digits, so 24 bytes hold it with its NUL.
		char text[24];
		snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(v));
		sample(f, text);
	}
	// The report's integer field key, times scale, when it is one.
	void field(family f, const char *line, const char *eol, const char *key, long long scale = 1)
	{
		char v[field_size];
		if (!vorn_de::value_of(line, eol, key, v, sizeof v) || !is_integer(v))
			return;
		// Unscaled numbers are copied as text, so a byte counter is not limited by the range of an
		// integer type here.
		if (scale == 1) {
			sample(f, v);
			return;
		}
		char scaled[32];
		// With bytes_per_mbit as the scale, a rate of 866 Mbit/s becomes 866 * 125000 = 108250000
		// bytes per second.
		snprintf(scaled, sizeof scaled, "%lld", strtoll(v, nullptr, 10) * scale);
		sample(f, scaled);
	}
	// The adds are not checked one by one; write_metrics() asks here once, after all the samples
	// are in.
	bool failed() const
	{
		for (const text_out &b : bodies)
			if (b.failed)
				return true;
		return labels.failed;
	}
};

// The indent tells how deep a report line is nested: walk_de_report() expects 0 for a device, 2
// for its radio, backhaul and sta lines and 4 for a bss. Only spaces count.
size_t indent_of(const char *line, const char *eol)
{
	size_t n = 0;
	while (line + n < eol && line[n] == ' ')
		n++;
	return n;
}

// The length is compared first to keep memcmp inside the line. The word must end at a space or at
// the line's end, so "device" does not match "devices".
bool starts_with_word(const char *p, const char *eol, const char *word)
{
	const size_t n = strlen(word);
	return static_cast<size_t>(eol - p) >= n && memcmp(p, word, n) == 0 && (p + n == eol || p[n] == ' ');
}

// What the walk carries from line to line: the address of the device line last seen, which labels
// the lines below it, and the two totals.
struct de_walk {
	char device[field_size] = "";
	uint64_t devices = 0;
	uint64_t clients = 0;
};

void radio_line(writer &w, const de_walk &d, const char *line, const char *eol)
{
	char band[16], id[field_size] = "";
	vorn_de::second_word(line, eol, band, sizeof band);
	vorn_de::value_of(line, eol, "id", id, sizeof id);
	w.begin_labels();
	w.label("device", d.device);
	w.label("radio", id);
	w.label("band", band);
	w.field(f_radio_channel, line, eol, "channel");
	w.field(f_radio_noise, line, eol, "noise");
	w.field(f_radio_txpower, line, eol, "txpower_dbm");
	char util[field_size];
	if (vorn_de::value_of(line, eol, "utilisation", util, sizeof util) && is_integer(util)) {
		char ratio[16];
		// Turns percent into a ratio: 37 gives 0.37 and 100 gives 1.
		snprintf(ratio, sizeof ratio, "%g", static_cast<double>(strtol(util, nullptr, 10)) / 100.0);
		w.sample(f_radio_utilisation, ratio);
	}
}

void bss_line(writer &w, const de_walk &d, const char *line, const char *eol)
{
	char bssid[field_size] = "", ssid[field_size] = "";
	vorn_de::value_of(line, eol, "bssid", bssid, sizeof bssid);
	vorn_de::value_of(line, eol, "ssid", ssid, sizeof ssid);
	w.begin_labels();
	w.label("device", d.device);
	w.label("bssid", bssid);
	w.label("ssid", ssid);
	w.field(f_bss_clients, line, eol, "clients");
	w.field(f_bss_sent, line, eol, "unicast_bytes_sent");
	w.field(f_bss_received, line, eol, "unicast_bytes_received");
}

void backhaul_line(writer &w, const de_walk &d, const char *line, const char *eol)
{
	w.begin_labels();
	w.label("device", d.device);
	// The rate is written before the medium label is added, so its series carries the device label
	// alone and does not change when the medium does.
	w.field(f_backhaul_rate, line, eol, "phy_rate_mbps", bytes_per_mbit);
	vorn_de::span medium;
	// A medium that does not fit the buffer leaves the sample out instead of exporting a shortened
	// label.
	if (vorn_de::find_value_to_end(line, eol, "medium", &medium) && medium.len < medium_size) {
		char text[medium_size];
		memcpy(text, medium.text, medium.len);
		text[medium.len] = '\0';
		w.label("medium", text);
		w.sample(f_backhaul_medium, "1");
	}
}

void sta_line(writer &w, const de_walk &d, const char *line, const char *eol)
{
	char mac[field_size], bssid[field_size] = "";
	vorn_de::second_word(line, eol, mac, sizeof mac);
	vorn_de::value_of(line, eol, "bssid", bssid, sizeof bssid);
	w.begin_labels();
	w.label("device", d.device);
	w.label("bssid", bssid);
	w.label("client", mac);
	w.field(f_client_signal, line, eol, "rssi");
	w.field(f_client_down, line, eol, "down_mbps", bytes_per_mbit);
	w.field(f_client_up, line, eol, "up_mbps", bytes_per_mbit);
	w.field(f_client_sent, line, eol, "bytes_sent");
	w.field(f_client_received, line, eol, "bytes_received");
}

// Goes through the report once and picks a handler by indent and first word; lines that match none
// are ignored. It relies on a device line coming before the lines that belong to it.
void walk_de_report(writer &w, const char *report, bool per_client, de_walk &d)
{
	for (const char *line = report; *line != '\0';) {
		const char *eol = vorn_de::line_end(line);
		const size_t indent = indent_of(line, eol);
		const char *word = line + indent;
		if (indent == 0 && starts_with_word(word, eol, "device")) {
			d.devices++;
			// Cleared first so that a device line without an al_mac does not pass on the previous
			// device's address.
			d.device[0] = '\0';
			vorn_de::value_of(line, eol, "al_mac", d.device, sizeof d.device);
		} else if (indent == 2 && starts_with_word(word, eol, "radio")) {
			radio_line(w, d, line, eol);
		} else if (indent == 2 && starts_with_word(word, eol, "backhaul")) {
			backhaul_line(w, d, line, eol);
		} else if (indent == 4 && starts_with_word(word, eol, "bss")) {
			bss_line(w, d, line, eol);
		} else if (indent == 2 && starts_with_word(word, eol, "sta")) {
			// Counted even when per_client is off, so vorn_clients stays right without the
			// per-client series.
			d.clients++;
			if (per_client)
				sta_line(w, d, line, eol);
		}
		// The last line may lack a newline; line then rests on the final NUL and the loop ends.
		line = *eol == '\n' ? eol + 1 : eol;
	}
}

// The backhaul's signal is in the topology report's device lines.
void walk_topology_report(writer &w, const char *report)
{
	for (const char *line = report; *line != '\0';) {
		const char *eol = vorn_de::line_end(line);
		char device[field_size];
		if (starts_with_word(line, eol, "device") && vorn_de::value_of(line, eol, "al_mac", device, sizeof device)) {
			w.begin_labels();
			w.label("device", device);
			w.field(f_backhaul_rssi, line, eol, "rssi");
		}
		line = *eol == '\n' ? eol + 1 : eol;
	}
}

void daemon_state(writer &w, const metrics_input &in)
{
	static constexpr const char *roles[] = {"unconfigured", "controller", "agent"};
	w.begin_labels();
	w.sample(f_daemon_up, in.daemon_up ? "1" : "0");
	if (in.role >= 0) {
		// Writes one sample per role: a role of 1 gives unconfigured 0, controller 1, agent 0. A
		// number above 2 gives three zeros.
		for (int i = 0; i < 3; i++) {
			w.begin_labels();
			w.label("role", roles[i]);
			w.sample(f_daemon_role, i == in.role ? "1" : "0");
		}
	}
	w.begin_labels();
	// An unknown value of -1 leaves the family out; cast to unsigned it would show as
	// 18446744073709551615.
	if (in.mesh_connected >= 0)
		w.sample_u(f_mesh_connected, static_cast<uint64_t>(in.mesh_connected));
	if (in.agents_connected >= 0)
		w.sample_u(f_agents_connected, static_cast<uint64_t>(in.agents_connected));
}

void exporter_state(writer &w, const metrics_input &in)
{
	// The bound is inclusive, so rows must have event_names_max + 1 entries. Rows with an empty
	// name are unused and skipped.
	for (size_t i = 0; in.events != nullptr && i <= event_names_max; i++) {
		const event_count &e = in.events->rows[i];
		if (e.name[0] == '\0')
			continue;
		w.begin_labels();
		w.label("event", e.name);
		w.sample_u(f_events, e.count);
	}
	if (in.events != nullptr) {
		w.begin_labels();
		w.label("kind", "client");
		w.sample_u(f_steering, in.events->client_steers);
		w.begin_labels();
		w.label("kind", "backhaul");
		w.sample_u(f_steering, in.events->backhaul_steers);
	}
	char v[32];
	// Drops the kind label of the steering samples, since everything from here on is unlabelled.
	w.begin_labels();
	w.sample_u(f_collections, in.collections);
	w.sample_u(f_collection_errors, in.collection_errors);
	snprintf(v, sizeof v, "%.6f", in.collection_duration_s);
	w.sample(f_collection_duration, v);
	snprintf(v, sizeof v, "%.3f", in.collection_timestamp_s);
	w.sample(f_collection_timestamp, v);
	// Without a broker these two families are left out, while the drop counter below is written in
	// either case.
	if (in.mqtt_connected >= 0) {
		w.sample(f_mqtt_connected, in.mqtt_connected != 0 ? "1" : "0");
		w.sample_u(f_mqtt_queued, in.mqtt_queued);
	}
	w.sample_u(f_mqtt_dropped, in.mqtt_dropped);
}

} // namespace

// Fills the per-family buffers first and joins them in enum order at the end, so the order of the
// calls in between does not affect the order of the families.
bool write_metrics(const metrics_input &in, text_out &out)
{
	writer w;
	daemon_state(w, in);
	// Reports are used only while the daemon is up, so old ones still set in the input are not
	// exported as current.
	if (in.daemon_up && in.de_report != nullptr) {
		de_walk d;
		walk_de_report(w, in.de_report, in.per_client, d);
		// The walk leaves the labels of its last line behind; the totals must not carry them.
		w.begin_labels();
		w.sample_u(f_devices, d.devices);
		w.sample_u(f_clients, d.clients);
	}
	if (in.daemon_up && in.topology_report != nullptr)
		walk_topology_report(w, in.topology_report);
	exporter_state(w, in);
	out.clear();
	for (unsigned f = 0; f < family_count; f++) {
		// A family without samples gets no HELP or TYPE either. A value of 0 is still a sample, so
		// its family stays.
		if (w.bodies[f].len == 0)
			continue;
		out.addf("# HELP %s %s\n# TYPE %s %s\n", families[f].name, families[f].help, families[f].name,
			 families[f].type);
		out.add(w.bodies[f].data, w.bodies[f].len);
	}
	// On false, out may hold an incomplete text and must not be published.
	return !w.failed() && !out.failed;
}

} // namespace vorn_exporter
