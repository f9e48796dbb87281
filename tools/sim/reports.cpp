// SPDX-License-Identifier: MIT
#include "reports.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace vorn_sim {

namespace {

// Turns the simulated mesh into what a client asks for: short binary answers, appended to an
// answer buffer, and text reports, built up in a string. Nothing here changes the mesh. The put_
// functions write fixed-width fields in a fixed order, so the order of their calls is the layout
// the client reads. The report functions walk devices, radios and clients and hand each part to a
// line helper that appends to the same string. Channel figures come from formulas on the channel
// number, so repeated runs and different reports agree. write_report then puts a finished text on
// disk through a temporary file.
constexpr std::size_t ifname_width = 16;
// An entry of put_interfaces is 16 bytes of name, 6 of BSSID, 6 single-byte fields and 32 of SSID:
// 60, the value of interface_entry_size. A width changed here must be changed there too.
constexpr std::size_t ssid_width = 32;

// Only the first count elements of channels are meant; the rest of the array is zero, which is no
// channel, so loops run to count.
struct channel_list {
	band radio;
	std::uint8_t channels[4];
	std::size_t count;
};

constexpr channel_list scan_channels[] = {
	{band::ghz2, {1, 6, 11}, 3},
	{band::ghz5, {36, 52, 100, 149}, 4},
	{band::ghz6, {37, 69, 101}, 3},
};

// From -95 to -89 for a positive channel: channel 36 gives -95 + 1 = -94.
int noise_at(int ch) { return -95 + ch % 7; }
// From 0 to 59: channel 36 gives 468 % 60 = 48.
int utilisation_at(int ch) { return (ch * 13) % 60; }
int neighbours_at(int ch) { return ch % 5; }

// No default case, so that a compiler warning on switches can point out a new link_type; "none" is
// returned after the switch.
const char *link_name(link_type t)
{
	switch (t) {
	case link_type::wifi: return "wifi";
	case link_type::ethernet: return "ethernet";
	case link_type::none: break;
	}
	return "none";
}

// Declared apart from its definition to carry the format attribute, with which the compiler checks
// each call's arguments against its format string.
void appendf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string &out, const char *fmt, ...)
{
	// One call adds at most 511 characters. vsnprintf returns the length the whole text would have
	// had, so that length is cut to what the buffer really holds before it is appended. A long
	// line is therefore built by several calls, and text of any length is added to out directly.
	char line[512];
	va_list ap;
	va_start(ap, fmt);
	const int n = std::vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	if (n > 0)
		out.append(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
}

std::size_t clients_on(const mesh_state &m, const bss &b)
{
	std::size_t n = 0;
	// The comparison counts as 0 or 1.
	for (const client &c : m.clients)
		n += c.bssid == b.bssid;
	return n;
}

// The first BSS on the band speaks for the whole radio. The result points into d.bsses and is null
// when the device has no BSS there, so callers test it first or rely on a test made before.
const bss *radio_bss(const device &d, band r)
{
	for (const bss &b : d.bsses)
		if (b.radio == r)
			return &b;
	return nullptr;
}

void settings_lines(const mesh_state &m, std::string &out)
{
	const settings_state &s = m.settings;
	appendf(out, "settings rssi_thresh=%d chutil_thresh=%d,%d,%d steering=%s preferred_channel=%d\n",
		s.rssi_thresh, s.chutil_thresh[0], s.chutil_thresh[1], s.chutil_thresh[2], s.steering ? "on" : "off",
		s.preferred_channel);
	out += "settings bh_priority=";
	for (std::size_t i = 0; i < s.bh_priority.size(); ++i)
		appendf(out, "%s%d", i ? "," : "", s.bh_priority[i]);
	// An empty name is written as "-", so the field keeps a value for a reader that splits the
	// line at blanks.
	appendf(out, " enrollee_bh=%s enrollee_value=%02x\n", s.enrollee_bh.empty() ? "-" : s.enrollee_bh.c_str(),
		s.enrollee_value);
}

void device_lines(const mesh_state &m, const device &d, std::string &out)
{
	// The line is left open here; one of the two branches below adds the backhaul fields and the
	// line end.
	appendf(out, "device %s al_mac=%s role=%s connected=%d", d.name.c_str(), format_mac(d.al_mac).c_str(),
		d.controller ? "controller" : "agent", d.connected);
	if (d.uplink == link_type::wifi)
		appendf(out, " backhaul=wifi parent=%s rssi=%d\n", format_mac(d.parent_bssid).c_str(), d.uplink_rssi);
	else
		appendf(out, " backhaul=%s\n", link_name(d.uplink));
	for (const bss &b : d.bsses)
		appendf(out, "  bss %s bssid=%s band=%s channel=%u opclass=%u role=%02x txpower=%u ssid=%s clients=%zu\n",
			b.ifname.c_str(), format_mac(b.bssid).c_str(), band_name(b.radio), b.channel, b.opclass, b.role,
			b.txpower_pct, b.ssid.c_str(), clients_on(m, b));
	// The owner is compared by address, so d must be the element of m.devices itself: for a copy
	// of the device no client would be listed.
	for (const client &c : m.clients)
		if (m.owner_of(c.bssid) == &d)
			appendf(out, "  client %s bssid=%s rssi=%d band=%s connected_s=%u\n", format_mac(c.mac).c_str(),
				format_mac(c.bssid).c_str(), c.rssi, band_name(m.find_bss(c.bssid)->radio),
				c.connected_s);
}

// What the DE report tells beyond the other reports.

constexpr int multi_ap_profile = 3;

struct opclass_caps {
	band radio;
	std::uint8_t opclass;
	int max_txpower_dbm;
	const char *non_operable; // channels, or "-" for none
};

// The order matters: txpower_dbm falls back to the first row of a band, and de_report lists the
// rows as they stand. A band with no row would leave txpower_dbm without a class to read from.
constexpr opclass_caps radio_caps[] = {
	{band::ghz2, 81, 20, "12,13"},
	{band::ghz2, 83, 20, "8,9"},
	{band::ghz2, 84, 20, "12,13"},
	{band::ghz5, 115, 23, "-"},
	{band::ghz5, 118, 23, "-"},
	{band::ghz5, 121, 30, "120,124,128"},
	{band::ghz5, 125, 30, "169,173,177"},
	{band::ghz5, 128, 23, "-"},
	{band::ghz5, 129, 23, "-"},
	{band::ghz6, 131, 23, "-"},
	{band::ghz6, 133, 23, "-"},
	{band::ghz6, 134, 23, "-"},
};

// The radio's power at pct percent of the largest its operating class allows
// (the band's first class when the radio's is none of its own).
int txpower_dbm(const bss &b)
{
	// The first row of the band is taken at once and replaced only by the row of the same class. A
	// 5 GHz radio of class 121 starts with the 23 dBm of class 115 and ends with 30 dBm; one of an
	// unlisted class stays at 23.
	const opclass_caps *caps = nullptr;
	for (const opclass_caps &c : radio_caps)
		if (c.radio == b.radio && (!caps || c.opclass == b.opclass))
			caps = &c;
	// A percentage becomes decibels as 10 * log10(pct / 100). At 50 percent of 20 dBm that is 20 -
	// 3.01 = 16.99, rounded to 17; at 100 percent the logarithm is 0 and the maximum stays.
	return static_cast<int>(std::lround(caps->max_txpower_dbm + 10 * std::log10(b.txpower_pct / 100.0)));
}

// Every agent's radios are of the 802.11ax generation; Ethernet is gigabit.
const char *backhaul_medium(link_type t)
{
	return t == link_type::ethernet ? "IEEE 802.3ab" : "IEEE 802.11ax";
}

int backhaul_phy_rate_mbps(const device &d)
{
	if (d.uplink == link_type::ethernet)
		return 1000;
	// The limits belong to the better step: -60 still gives 1201, -61 to -70 give 864, and -71 or
	// less gives 432.
	return d.uplink_rssi >= -60 ? 1201 : d.uplink_rssi >= -70 ? 864 : 432;
}

// The medium comes last: the model's names hold blanks, so it runs to the line end.
void backhaul_line(const mesh_state &m, const device &d, std::string &out)
{
	// Must come before parent_of is dereferenced below: a device without an uplink has no parent
	// to name.
	if (d.uplink == link_type::none)
		return;
	appendf(out, "  backhaul parent_al_mac=%s", format_mac(parent_of(m, d)->al_mac).c_str());
	if (d.uplink == link_type::wifi)
		appendf(out, " parent_bssid=%s", format_mac(d.parent_bssid).c_str());
	appendf(out, " phy_rate_mbps=%d medium=%s\n", backhaul_phy_rate_mbps(d), backhaul_medium(d.uplink));
}

void bss_line(const mesh_state &m, const bss &b, std::string &out)
{
	// The traffic of a BSS is the sum of its clients' counters, from the same counters_of that
	// sta_line prints, so the byte totals here match the sta lines of the same report.
	std::uint64_t sent = 0, received = 0;
	std::size_t clients = 0;
	for (const client &c : m.clients)
		if (c.bssid == b.bssid) {
			const client_counters n = counters_of(c);
			sent += n.bytes_sent;
			received += n.bytes_received;
			++clients;
		}
	appendf(out,
		"    bss %s bssid=%s ssid=%s enabled=%d role=%02x last_change_s=%u unicast_bytes_sent=%llu "
		"unicast_bytes_received=%llu clients=%zu\n",
		b.ifname.c_str(), format_mac(b.bssid).c_str(), b.ssid.c_str(), b.role != 0, b.role,
		b.last_change_s, static_cast<unsigned long long>(sent),
		static_cast<unsigned long long>(received), clients);
}

// The radio's values, its operating classes and its BSSs.
void radio_lines(const mesh_state &m, const device &d, band r, std::string &out)
{
	// Dereferenced untested: the caller must have checked that d has a BSS on r, as de_report
	// does.
	const bss &b = *radio_bss(d, r);
	appendf(out, "  radio %s channel=%u utilisation=%d noise=%d txpower=%u id=%s enabled=1 opclass=%u txpower_dbm=%d\n",
		band_name(r), b.channel, utilisation_at(b.channel), noise_at(b.channel), b.txpower_pct,
		format_mac(radio_id(d, r)).c_str(), b.opclass, txpower_dbm(b));
	// Every class the table has for the band is listed, not just the one in use, which the radio
	// line already names.
	for (const opclass_caps &c : radio_caps)
		if (c.radio == r)
			appendf(out, "    opclass %u max_txpower_dbm=%d non_operable=%s\n", c.opclass, c.max_txpower_dbm,
				c.non_operable);
	for (const bss &x : d.bsses)
		if (x.radio == r)
			bss_line(m, x, out);
}

void sta_line(const client &c, std::string &out)
{
	const client_counters n = counters_of(c);
	// The casts to unsigned long long fit %llu on platforms where a 64-bit counter is another
	// type, such as unsigned long.
	appendf(out,
		"  sta %s rssi=%d down_mbps=%u up_mbps=%u bytes_sent=%llu bytes_received=%llu bssid=%s connected_s=%u "
		"packets_sent=%llu packets_received=%llu errors_sent=%llu errors_received=%llu retransmissions=%llu\n",
		format_mac(c.mac).c_str(), c.rssi, c.down_mbps, c.up_mbps,
		static_cast<unsigned long long>(n.bytes_sent), static_cast<unsigned long long>(n.bytes_received),
		format_mac(c.bssid).c_str(), c.connected_s, static_cast<unsigned long long>(n.packets_sent),
		static_cast<unsigned long long>(n.packets_received), static_cast<unsigned long long>(n.errors_sent),
		static_cast<unsigned long long>(n.errors_received), static_cast<unsigned long long>(n.retransmissions));
}

} // namespace

std::uint8_t own_role_code(const mesh_state &m)
{
	return static_cast<std::uint8_t>(m.self_device().controller ? role_code::controller : role_code::agent);
}

// 0 down, 1 up, 2 none: the controller is the root and has no backhaul.
std::uint8_t bh_status_code(const mesh_state &m)
{
	const device &d = m.self_device();
	return d.controller ? 2 : d.connected ? 1 : 0;
}

void put_role(const mesh_state &m, answer &a)
{
	a.put_byte(own_role_code(m));
}

void put_conn_status(const mesh_state &m, answer &a)
{
	// The flag takes a full 32-bit word like the count after it, so the answer is two
	// little-endian words.
	a.put_le32(m.self_device().connected ? 1 : 0);
	a.put_le32(static_cast<std::uint32_t>(m.connected_agents()));
}

void put_bh_conn_status(const mesh_state &m, answer &a)
{
	a.put_byte(bh_status_code(m));
}

void put_bh_conn_type(const mesh_state &m, answer &a)
{
	// The enumerator's number goes out as it is, so renumbering link_type changes the answer a
	// client sees.
	a.put_byte(static_cast<std::uint8_t>(m.self_device().uplink));
}

void put_client_db(const mesh_state &m, std::size_t first, std::size_t count, answer &a)
{
	// Turns the 1-based first into an index; 0 is taken as 1. With first 3 and count 2 the records
	// at indexes 2 and 3 are written. A range past the end is cut short, down to no record at all.
	for (std::size_t i = first ? first - 1 : 0; i < m.clients.size() && count > 0; ++i, --count) {
		const client &c = m.clients[i];
		const bss *b = m.find_bss(c.bssid);
		// The fields of a record add up to 26 bytes: two addresses of 6, four single bytes, a
		// 32-bit time and three 16-bit values.
		a.put({reinterpret_cast<const char *>(c.mac.data()), 6});
		a.put({reinterpret_cast<const char *>(c.bssid.data()), 6});
		// A negative level goes out as its two's complement byte: -60 becomes 196, and the reader
		// has to take the byte as signed.
		a.put_byte(static_cast<std::uint8_t>(c.rssi));
		a.put_byte(static_cast<std::uint8_t>(b->radio));
		a.put_byte(b->channel);
		a.put_byte(m.settings.steering ? 1 : 0);
		a.put_le32(c.connected_s);
		a.put_le16(c.down_mbps);
		a.put_le16(c.up_mbps);
		// The device's index in m.devices, found by subtracting pointers; this needs owner_of to
		// return an element of that array.
		a.put_le16(static_cast<std::uint16_t>(m.owner_of(c.bssid) - m.devices.data()));
	}
}

void put_interfaces(const mesh_state &m, bool backhaul, answer &a)
{
	const std::uint8_t bit = backhaul ? role_backhaul : role_fronthaul;
	// One byte of the limit is set aside for the entry count that opens the answer.
	constexpr std::size_t max_entries = (interface_answer_limit - 1) / interface_entry_size;
	std::size_t n = 0;
	for (const bss &b : m.self_device().bsses)
		n += (b.role & bit) != 0;
	n = std::min(n, max_entries);
	a.put_byte(static_cast<std::uint8_t>(n));
	for (const bss &b : m.self_device().bsses) {
		if (!(b.role & bit) || n-- == 0)
			continue;
		a.put_padded(b.ifname, ifname_width);
		a.put({reinterpret_cast<const char *>(b.bssid.data()), 6});
		a.put_byte(b.channel);
		a.put_byte(b.opclass);
		a.put_byte(static_cast<std::uint8_t>(b.radio));
		a.put_byte(b.role);
		a.put_byte(b.txpower_pct);
		// Held at 255 because the field is one byte: 300 clients would otherwise read as 44.
		a.put_byte(static_cast<std::uint8_t>(std::min<std::size_t>(clients_on(m, b), 255)));
		a.put_padded(b.ssid, ssid_width);
	}
}

namespace {

// A request of 199 characters holds at most 100 words.
constexpr std::size_t max_scan_words = 100;

// The words of the last scan request.
std::size_t scan_words(const mesh_state &m, std::string_view (&out)[max_scan_words])
{
	// The words are views into m.scan.args, not copies, so they hold only while that string is
	// left unchanged.
	std::string_view rest = m.scan.args;
	std::size_t n = 0;
	while (n < max_scan_words) {
		const std::size_t start = rest.find_first_not_of(' ');
		if (start == std::string_view::npos)
			break;
		rest.remove_prefix(start);
		// The last word has no blank after it; find then returns npos, which min turns into the
		// rest's length.
		const std::size_t end = std::min(rest.find(' '), rest.size());
		out[n++] = rest.substr(0, end);
		rest.remove_prefix(end);
	}
	return n;
}

} // namespace

band scan_band(const mesh_state &m)
{
	std::string_view w[max_scan_words];
	const std::size_t n = scan_words(m, w);
	if (n == 0)
		return band::ghz5;
	if (const auto b = parse_band(w[0]))
		return *b;
	// Only the first word decides: a request of "11 36" is 2.4 GHz as a whole, and "36 11" is 5
	// GHz. A word that is neither a band nor a number from 1 to 14 also ends in 5 GHz.
	const auto ch = parse_int(w[0], 1, 14);
	return ch ? band::ghz2 : band::ghz5;
}

void put_scan_results(const mesh_state &m, answer &a)
{
	std::string_view w[max_scan_words];
	const std::size_t n = scan_words(m, w);
	const band radio = scan_band(m);
	// Index of the first channel word: 1 when a band name stands before the channels, else 0.
	const std::size_t first = n > 0 && parse_band(w[0]) ? 1 : 0;
	a.printf("RESULTS %s %s", m.scan.noise ? "noise" : "scan", band_name(radio));
	const bss *current = radio_bss(m.self_device(), radio);
	// Reached with no channel named, either for an empty request or for a band alone. When the
	// device has no BSS on the band, the answer ends after the band name.
	if (first == n && current != nullptr)
		a.printf(" ch=%u noise=%d util=%d", current->channel, noise_at(current->channel),
			 utilisation_at(current->channel));
	for (std::size_t i = first; i < n; ++i) {
		const auto ch = parse_int(w[i], 1, 233);
		if (ch)
			a.printf(" ch=%d noise=%d util=%d", *ch, noise_at(*ch), utilisation_at(*ch));
		else
			a.printf(" ch=%.*s unknown", static_cast<int>(std::min<std::size_t>(w[i].size(), 16)), w[i].data());
	}
	a.printf("\n");
}

std::string topology_report(const mesh_state &m)
{
	std::string out = "topology v1\n";
	appendf(out, "self %s %s\n", m.self_device().name.c_str(), format_mac(m.self_device().al_mac).c_str());
	for (const device &d : m.devices)
		device_lines(m, d, out);
	settings_lines(m, out);
	return out;
}

std::string de_report(const mesh_state &m)
{
	std::string out = "de dump v1\n";
	for (const device &d : m.devices) {
		appendf(out, "device %s al_mac=%s profile=%d\n", d.name.c_str(), format_mac(d.al_mac).c_str(),
			multi_ap_profile);
		backhaul_line(m, d, out);
		// Radios come in this fixed order, whatever the order of the BSSs. The test skips bands
		// the device lacks, which radio_lines relies on.
		for (band r : {band::ghz2, band::ghz5, band::ghz6})
			if (radio_bss(d, r))
				radio_lines(m, d, r, out);
		for (const client &c : m.clients)
			if (m.owner_of(c.bssid) == &d)
				sta_line(c, out);
	}
	appendf(out, "higher_layer_bytes=%llu\n", static_cast<unsigned long long>(m.higher_layer_bytes));
	return out;
}

std::string ch_score_report(const mesh_state &m)
{
	std::string out = "channel plan scores v1\n";
	appendf(out, "plans=%u preferred_channel=%d\n", m.scan.ch_plans, m.settings.preferred_channel);
	for (const channel_list &l : scan_channels) {
		const bss *current = radio_bss(m.self_device(), l.radio);
		for (std::size_t i = 0; i < l.count; ++i) {
			const int ch = l.channels[i];
			// Channel 36 gets 100 - 48 - 12 = 40, where 12 is 252 % 20, and 50 when it is the
			// preferred channel.
			const int score = 100 - utilisation_at(ch) - (ch * 7) % 20 + (ch == m.settings.preferred_channel ? 10 : 0);
			appendf(out, "%s channel=%d score=%d%s\n", band_name(l.radio), ch, score,
				current && current->channel == ch ? " current" : "");
		}
	}
	return out;
}

std::string ch_scan_report(const mesh_state &m)
{
	std::string out = "channel scan stats v1\n";
	appendf(out, "scans=%u off_channel_requests=%u\n", m.scan.ch_scans, m.scan.requests);
	for (const channel_list &l : scan_channels)
		for (std::size_t i = 0; i < l.count; ++i) {
			const int ch = l.channels[i];
			appendf(out, "%s channel=%d noise=%d utilisation=%d neighbours=%d\n", band_name(l.radio), ch,
				noise_at(ch), utilisation_at(ch), neighbours_at(ch));
		}
	return out;
}

namespace {

// A file beside path that this call creates: O_EXCL refuses a name that
// exists, a symlink planted there included, so nothing is written through
// a link; rename() then replaces path itself, never what it points to.
int create_beside(const std::string &path, std::string &tmp)
{
	constexpr int tries = 100;
	for (int i = 0; i < tries; ++i) {
		std::uint32_t r = 0;
		if (getrandom(&r, sizeof r, 0) != sizeof r)
			return -1;
		char suffix[16];
		std::snprintf(suffix, sizeof suffix, ".sim-%08x", r);
		// The name is path plus a suffix, so the file lies in the same directory and rename() does
		// not have to cross file systems. The suffix is 13 characters and a terminator, within its
		// 16 bytes.
		tmp = path + suffix;
		const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
		// Only a name already taken is worth another random suffix. Any other error returns at
		// once, with errno left for write_report to put into its message.
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

bool write_all(int fd, const std::string &text)
{
	for (std::size_t done = 0; done < text.size();) {
		// write() may take less than it was given, so done moves on by what it took and the loop
		// offers the rest. A signal before any byte was taken is no failure.
		const ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<std::size_t>(n);
	}
	return true;
}

} // namespace

std::string write_report(const std::string &path, const std::string &text)
{
	if (path.empty())
		return "no dump path";
	std::string tmp;
	const int fd = create_beside(path, tmp);
	if (fd < 0)
		return std::string("cannot write ") + path + ": " + std::strerror(errno);
	const bool written = write_all(fd, text);
	// Closed whether or not the write succeeded, so the descriptor is not leaked. Its result
	// counts because some file systems report a failed write only here.
	const bool closed = close(fd) == 0;
	// The tests run in this order, so rename() is reached only for a file written and closed
	// without error; until then the old file at path is untouched.
	if (!written || !closed || std::rename(tmp.c_str(), path.c_str()) != 0) {
		// Taken before unlink(), which may change errno.
		const std::string why = std::strerror(errno);
		::unlink(tmp.c_str());
		return "cannot write " + path + ": " + why;
	}
	return "";
}

} // namespace vorn_sim
