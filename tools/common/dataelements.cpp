// SPDX-License-Identifier: MIT
// Every member is written by one table row: where the reports carry it
// (a line's field or word), how the model encodes it, and what stands in
// for it when the report lacks it or carries something that is not one
// (named as missing, null, or left out). A value is never guessed.
#include "dataelements.h"

#include "bytes.h"
#include "report_fields.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace vorn_de {

namespace {

// snprintf, for texts that may be cut to fit.
__attribute__((format(printf, 3, 4))) void cut_to(char *out, size_t size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(out, size, fmt, ap);
	va_end(ap);
}

enum class enc : unsigned char {
	text,      // any text
	id,        // a text of one character at least
	mac,       // aa:bb:cc:dd:ee:ff
	u8,        // 0..255
	u16,       // 0..65535
	u32,       // 0..2^32-1
	dbm,       // -127..127
	counter,   // a count that wraps: modulo 2^32
	kbps,      // Mbit/s in the report, kbit/s in the model
	seconds,   // 0 or more
	rcpi,      // dBm in the report, RCPI/ANPI in the model
	share,     // percent in the report, 0..255 in the model
	flag,      // 1 or 0
	fronthaul, // role bits in hex: bit 0
	backhaul,  // role bits in hex: bit 1
	channels,  // channel numbers joined by commas, "-" for none
	medium,    // one of the model's names of media, to the line's end
	stamp,     // the collection's time
};

enum class absent : unsigned char { named, null, left_out };

// The model's name, a NUL, then the line's field ("ID\0al_mac"), or
// nothing after the NUL for the line's word number word: one pointer a
// row, so that the tables cost the router's binary no relocations more.
struct member {
	const char *name_key;
	enc e;
	absent when_absent = absent::named;
	unsigned char word = 0;

	const char *name() const { return name_key; }
	const char *key() const { return name_key + strlen(name_key) + 1; }
};

constexpr unsigned char mac_word = 2; // "sta MAC ...", "opclass N ...", "STA-ASSOCIATED MAC ..."
constexpr unsigned char bssid_word = 3; // "STA-ASSOCIATED MAC BSSID ..."

const member device_members[] = {
	{"ID\0al_mac", enc::mac},
	{"MultiAPProfile\0profile", enc::u8, absent::left_out},
};
// The controller has no backhaul line: the same rows give it nulls.
const member backhaul_members[] = {
	{"BackhaulALID\0parent_al_mac", enc::mac, absent::null},
	{"BackhaulMACAddress\0parent_bssid", enc::mac, absent::null},
	{"BackhaulMediaType\0medium", enc::medium, absent::null},
	{"BackhaulPHYRate\0phy_rate_mbps", enc::u32, absent::null},
};
const member radio_members[] = {
	{"ID\0id", enc::id},
	{"Enabled\0enabled", enc::flag},
	{"Noise\0noise", enc::rcpi},
	{"Utilization\0utilisation", enc::share},
};
const member current_class_members[] = {
	{"TimeStamp\0", enc::stamp},
	{"Class\0opclass", enc::u8},
	{"Channel\0channel", enc::u8},
	{"TxPower\0txpower_dbm", enc::dbm},
};
const member class_members[] = {
	{"Class\0", enc::u8, absent::named, mac_word},
	{"MaxTxPower\0max_txpower_dbm", enc::dbm},
	{"NonOperable\0non_operable", enc::channels},
};
const member bss_members[] = {
	{"BSSID\0bssid", enc::mac},
	{"SSID\0ssid", enc::text},
	{"Enabled\0enabled", enc::flag},
	{"LastChange\0last_change_s", enc::seconds},
	{"TimeStamp\0", enc::stamp},
	{"UnicastBytesSent\0unicast_bytes_sent", enc::counter},
	{"UnicastBytesReceived\0unicast_bytes_received", enc::counter},
	{"FronthaulUse\0role", enc::fronthaul, absent::left_out},
	{"BackhaulUse\0role", enc::backhaul, absent::left_out},
};
const member sta_members[] = {
	{"MACAddress\0", enc::mac, absent::named, mac_word},
	{"TimeStamp\0", enc::stamp},
	{"LastDataDownlinkRate\0down_mbps", enc::kbps},
	{"LastDataUplinkRate\0up_mbps", enc::kbps},
	{"EstMACDataRateDownlink\0down_mbps", enc::u32, absent::left_out},
	{"EstMACDataRateUplink\0up_mbps", enc::u32, absent::left_out},
	{"SignalStrength\0rssi", enc::rcpi},
	{"LastConnectTime\0connected_s", enc::seconds},
};
// A client's counters: the last members of a STA and of a leave's body.
const member counter_members[] = {
	{"BytesSent\0bytes_sent", enc::counter},
	{"BytesReceived\0bytes_received", enc::counter},
	{"PacketsSent\0packets_sent", enc::counter},
	{"PacketsReceived\0packets_received", enc::counter},
	{"ErrorsSent\0errors_sent", enc::counter},
	{"ErrorsReceived\0errors_received", enc::counter, absent::left_out},
	{"RetransCount\0retransmissions", enc::counter},
};

// The notifications' bodies, from the event's words and fields.
const member assoc_members[] = {
	{"BSSID\0", enc::mac, absent::named, bssid_word},
	{"MACAddress\0", enc::mac, absent::named, mac_word},
	{"StatusCode\0status", enc::u16, absent::left_out},
};
const member disassoc_members[] = {
	{"BSSID\0", enc::mac, absent::named, bssid_word},
	{"MACAddress\0", enc::mac, absent::named, mac_word},
	{"ReasonCode\0reason", enc::u16, absent::left_out},
};
const member failed_members[] = {
	{"MACAddress\0", enc::mac, absent::named, mac_word},
	{"StatusCode\0status", enc::u16},
};

struct table {
	const member *rows;
	int n;
};
template <int n> constexpr table rows_of(const member (&rows)[n])
{
	return {rows, n};
}

// The model's names of media, each ended by a NUL.
constexpr char media[] = "IEEE 802.3ab\0IEEE 802.11b\0IEEE 802.11g\0IEEE 802.11a\0IEEE 802.11n 2.4\0"
			 "IEEE 802.11n 5.0\0IEEE 802.11ac\0IEEE 802.11ad\0IEEE 802.11af\0IEEE 802.11ax\0"
			 "IEEE 802.11be\0IEEE 1901 Wavelet\0IEEE 1901 FFT\0MoCAv1.1\0Generic PHY";

constexpr int64_t u32_max = 0xffffffffLL;
// The model's scale of signal and noise: 2 (dBm + 110), 0 at -110 dBm and
// below, 220 at 0 dBm and above.
constexpr int64_t scale_floor_dbm = -110, scale_top = 220;

bool is(span s, const char *text)
{
	return s.len == strlen(text) && memcmp(s.text, text, s.len) == 0;
}

bool is_hex(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_mac(span s)
{
	if (s.len != 17)
		return false;
	for (size_t i = 0; i < s.len; i++)
		if (i % 3 == 2 ? s.text[i] != ':' : !is_hex(s.text[i]))
			return false;
	return true;
}

// A decimal number, '-' allowed before it when sign: its magnitude and
// sign; false for anything else, one past 64 bits included.
struct number {
	uint64_t magnitude = 0;
	bool negative = false;
};

bool decimal(span s, bool sign, number *out)
{
	out->negative = sign && s.len > 0 && s.text[0] == '-';
	size_t i = out->negative ? 1 : 0;
	if (i == s.len)
		return false;
	uint64_t v = 0;
	for (; i < s.len; i++) {
		const unsigned digit = static_cast<unsigned>(s.text[i] - '0');
		constexpr uint64_t most = UINT64_MAX / 10; // no division of 64 bits at run time: 32-bit targets lack one
		if (digit > 9 || v > most || (v == most && digit > UINT64_MAX % 10))
			return false;
		v = v * 10 + digit;
	}
	out->magnitude = v;
	return true;
}

// n as a signed value; false when it does not fit.
bool signed_value(number n, int64_t *out)
{
	if (n.magnitude > static_cast<uint64_t>(INT64_MAX))
		return false;
	*out = n.negative ? -static_cast<int64_t>(n.magnitude) : static_cast<int64_t>(n.magnitude);
	return true;
}

bool hex_byte(span s, unsigned *out)
{
	if (s.len == 0 || s.len > 2)
		return false;
	unsigned v = 0;
	for (size_t i = 0; i < s.len; i++) {
		if (!is_hex(s.text[i]))
			return false;
		const char c = s.text[i];
		v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
	}
	*out = v;
	return true;
}

json_object *in_range(int64_t v, int64_t lo, int64_t hi)
{
	return v >= lo && v <= hi ? json_object_new_int64(v) : nullptr;
}

json_object *channel_list(span s)
{
	json_object *list = json_object_new_array();
	if (list == nullptr || is(s, "-"))
		return list;
	for (const char *p = s.text, *end = s.text + s.len; p <= end;) {
		const char *comma = static_cast<const char *>(memchr(p, ',', static_cast<size_t>(end - p)));
		const char *stop = comma != nullptr ? comma : end;
		number ch;
		json_object *n = decimal({p, static_cast<size_t>(stop - p)}, false, &ch) && ch.magnitude <= 255
					 ? json_object_new_int64(static_cast<int64_t>(ch.magnitude))
					 : nullptr;
		if (n == nullptr || json_object_array_add(list, n) != 0) {
			json_object_put(n);
			json_object_put(list);
			return nullptr;
		}
		p = stop + 1;
	}
	return list;
}

bool is_medium(span s)
{
	for (const char *name = media; name < media + sizeof media; name += strlen(name) + 1)
		if (is(s, name))
			return true;
	return false;
}

// A report's text as a string member: valid UTF-8 whatever the daemon
// wrote, so that every serialiser of the document writes valid JSON.
json_object *text_value(span s)
{
	char small[3 * 40 + 1];
	char *room = s.len <= 40 ? small : static_cast<char *>(malloc(3 * s.len + 1));
	if (room == nullptr)
		return nullptr;
	const size_t len = vorn_tools::repair_utf8(room, s.text, s.len);
	json_object *value = json_object_new_string_len(room, static_cast<int>(len));
	if (room != small)
		free(room);
	return value;
}

// The model's value of s as e encodes it; null when s is not one.
json_object *encode(enc e, span s, json_object *stamp)
{
	int64_t v = 0;
	unsigned bits = 0;
	const bool text = e == enc::text || (e == enc::id && s.len > 0) || (e == enc::mac && is_mac(s)) ||
			  (e == enc::medium && is_medium(s));
	if (text)
		return text_value(s);
	switch (e) {
	case enc::text:
	case enc::id:
	case enc::mac:
	case enc::medium:
		return nullptr;
	case enc::stamp:
		return json_object_get(stamp);
	case enc::flag:
		return is(s, "1") || is(s, "0") ? json_object_new_boolean(s.text[0] == '1') : nullptr;
	case enc::fronthaul:
	case enc::backhaul:
		return hex_byte(s, &bits) ? json_object_new_boolean((bits & (e == enc::fronthaul ? 1 : 2)) != 0) : nullptr;
	case enc::channels:
		return channel_list(s);
	default:
		break;
	}
	number n;
	if (!decimal(s, e == enc::dbm || e == enc::rcpi, &n))
		return nullptr;
	if (e == enc::counter) // a count of 64 bits keeps its low 32
		return json_object_new_int64(static_cast<int64_t>(n.magnitude & u32_max));
	if (!signed_value(n, &v))
		return nullptr;
	switch (e) {
	case enc::u8:
		return in_range(v, 0, 255);
	case enc::u16:
		return in_range(v, 0, 65535);
	case enc::u32:
		return in_range(v, 0, u32_max);
	case enc::dbm:
		return in_range(v, -127, 127);
	case enc::kbps:
		return v <= u32_max / 1000 ? json_object_new_int64(v * 1000) : nullptr;
	case enc::seconds:
		return json_object_new_int64(v);
	case enc::rcpi:
		v = v < scale_floor_dbm ? scale_floor_dbm : v > 0 ? 0 : v;
		return json_object_new_int64(2 * (v - scale_floor_dbm));
	case enc::share:
		return v <= 100 ? json_object_new_int((static_cast<int>(v) * 255 + 50) / 100) : nullptr;
	default:
		return nullptr;
	}
}
static_assert(2 * (0 - scale_floor_dbm) == scale_top);

bool locate(const member &m, const char *line, const char *eol, span *v)
{
	if (m.e == enc::stamp)
		return true;
	if (m.word != 0)
		return nth_word(line, eol, m.word, v);
	if (m.e == enc::medium)
		return find_value_to_end(line, eol, m.key(), v);
	return find_value(line, eol, m.key(), v);
}

// Room for "radio 02:76:6e:10:00:00" and the like; a longer word is cut.
constexpr size_t label_size = 160;

// One build of a document or a notification.
struct build {
	json_object *stamp; // the collection's time, one string shared by every TimeStamp
	missing_cb missing;
	void *ctx;
	bool failed = false; // out of memory
	int lacking = 0;     // required members not given

	void add(json_object *obj, const char *key, json_object *value)
	{
		if (obj == nullptr || json_object_object_add_ex(obj, key, value, JSON_C_OBJECT_ADD_KEY_IS_NEW | JSON_C_OBJECT_ADD_CONSTANT_KEY) != 0) {
			json_object_put(value);
			failed = true;
		}
	}
	json_object *container(json_object *o)
	{
		failed = failed || o == nullptr;
		return o;
	}
	json_object *object() { return container(json_object_new_object()); }
	json_object *array() { return container(json_object_new_array()); }
	void append(json_object *list, json_object *item)
	{
		if (item != nullptr && json_object_array_add(list, item) != 0) {
			json_object_put(item);
			failed = true;
		}
	}
	void lack(const char *prefix, const char *name, const char *label)
	{
		lacking++;
		if (missing == nullptr)
			return;
		char what[4 * label_size];
		cut_to(what, sizeof what, "%s.%s of %s", prefix, name, label);
		missing(what, ctx);
	}
};

// The members of t that line (to eol) gives, added to obj; what it lacks
// is named as prefix.member of label.
void fill(build &b, json_object *obj, table t, const char *line, const char *eol, const char *prefix,
	  const char *label)
{
	for (int i = 0; i < t.n; i++) {
		const member &m = t.rows[i];
		span v;
		json_object *value = locate(m, line, eol, &v) ? encode(m.e, v, b.stamp) : nullptr;
		if (value != nullptr || m.when_absent == absent::null)
			b.add(obj, m.name(), value);
		else if (m.when_absent == absent::named)
			b.lack(prefix, m.name(), label);
	}
}

// A new object of the members of t that the line gives; null when out of memory.
json_object *object_of(build &b, table t, const char *line, const char *eol, const char *prefix, const char *label)
{
	json_object *obj = b.object();
	if (obj != nullptr)
		fill(b, obj, t, line, eol, prefix, label);
	return obj;
}

// A leaf of the tree (a STA, an operating class) is held as its JSON
// text, which it serialises as it stands: a json-c object and the table
// of its members would take four times the room, past what a router
// spares for a mesh of 1 024 clients.
int raw_text(json_object *leaf, printbuf *pb, int, int)
{
	const char *text = json_object_get_string(leaf);
	return printbuf_memappend(pb, text, static_cast<int>(strlen(text)));
}

json_object *leaf_of(build &b, json_object *obj)
{
	if (obj == nullptr)
		return nullptr;
	const char *text = json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN);
	json_object *leaf = text != nullptr ? json_object_new_string(text) : nullptr;
	json_object_put(obj);
	if (b.container(leaf) != nullptr)
		json_object_set_serializer(leaf, raw_text, nullptr, nullptr);
	return leaf;
}

bool starts_with(const char *line, const char *prefix)
{
	return strncmp(line, prefix, strlen(prefix)) == 0;
}

const char *next_line(const char *eol)
{
	return *eol == '\0' ? eol : eol + 1;
}

// "what ID" for the messages about an object: its field key (or, key
// null, its second word); "what WORD of outer" when it has no such field.
void label_of(const char *line, const char *eol, const char *what, const char *key, const char *outer, char *out,
	      size_t size)
{
	span v{};
	if (key != nullptr && find_value(line, eol, key, &v) && v.len > 0) {
		cut_to(out, size, "%s %.*s", what, static_cast<int>(v.len), v.text);
		return;
	}
	nth_word(line, eol, 2, &v);
	cut_to(out, size, "%s %.*s%s%s", what, static_cast<int>(v.len), v.text != nullptr ? v.text : "",
		 key != nullptr || v.len == 0 ? " of " : "", key != nullptr || v.len == 0 ? outer : "");
}

// A list and its count (added now, set when the list is complete).
struct counted {
	json_object *count = nullptr;
	json_object *list = nullptr;

	void add_to(build &b, json_object *obj, const char *count_name, const char *list_name)
	{
		count = b.container(json_object_new_int(0));
		list = b.array();
		b.add(obj, count_name, count);
		b.add(obj, list_name, list);
	}
	size_t size() const { return list != nullptr ? json_object_array_length(list) : 0; }
	void close() const
	{
		if (count != nullptr)
			json_object_set_int(count, static_cast<int>(size()));
	}
};

struct radio_parts {
	json_object *radio = nullptr;
	counted classes, bsses;
	char label[label_size];
};

struct device_parts {
	json_object *device = nullptr;
	counted radios;
	radio_parts radio; // the radio that the 4-blank lines belong to
	char label[label_size];
};

void close_radio(build &b, device_parts &d, const selection &sel)
{
	radio_parts &r = d.radio;
	if (r.radio == nullptr)
		return;
	r.classes.close();
	r.bsses.close();
	// One BSS asked for: the radios that do not hold it are not shown.
	if (sel.bssid != nullptr && r.bsses.size() == 0)
		json_object_put(r.radio);
	else
		b.append(d.radios.list, r.radio);
	r.radio = nullptr;
}

void add_radio(build &b, device_parts &d, const char *line, const char *eol, const selection &sel)
{
	close_radio(b, d, sel);
	radio_parts &r = d.radio;
	label_of(line, eol, "radio", "id", d.label, r.label, sizeof r.label);
	r.radio = object_of(b, rows_of(radio_members), line, eol, "Radio", r.label);
	if (r.radio == nullptr)
		return;
	json_object *current = object_of(b, rows_of(current_class_members), line, eol, "Radio.CurrentOperatingClasses", r.label);
	json_object *currents = b.array();
	b.add(r.radio, "NumberOfCurrOpClass", json_object_new_int(current != nullptr));
	b.append(currents, leaf_of(b, current));
	b.add(r.radio, "CurrentOperatingClasses", currents);
	json_object *capabilities = b.object();
	r.classes.add_to(b, capabilities, "NumberOfOpClass", "OperatingClasses");
	b.add(r.radio, "Capabilities", capabilities);
	r.bsses.add_to(b, r.radio, "NumberOfBSS", "BSSList");
}

void add_class(build &b, radio_parts &r, const char *line, const char *eol)
{
	char label[label_size];
	span n{};
	nth_word(line, eol, 2, &n);
	cut_to(label, sizeof label, "operating class %.*s of %s", static_cast<int>(n.len), n.text != nullptr ? n.text : "",
	       r.label);
	json_object *c = object_of(b, rows_of(class_members), line, eol, "Radio.Capabilities.OperatingClasses", label);
	if (c == nullptr)
		return;
	json_object *channels = json_object_object_get(c, "NonOperable");
	if (channels != nullptr)
		b.add(c, "NumberOfNonOperChan", json_object_new_int(static_cast<int>(json_object_array_length(channels))));
	else
		b.lack("Radio.Capabilities.OperatingClasses", "NumberOfNonOperChan", label);
	b.append(r.classes.list, leaf_of(b, c));
}

bool same_mac(span s, const char *mac)
{
	return s.len == strlen(mac) && strncasecmp(s.text, mac, s.len) == 0;
}

void add_bss(build &b, device_parts &d, const char *line, const char *eol, const selection &sel)
{
	span bssid{};
	find_value(line, eol, "bssid", &bssid);
	if (d.radio.radio == nullptr || (sel.bssid != nullptr && !same_mac(bssid, sel.bssid)))
		return;
	char label[label_size];
	label_of(line, eol, "BSS", "bssid", d.label, label, sizeof label);
	json_object *bss = object_of(b, rows_of(bss_members), line, eol, "BSS", label);
	if (bss == nullptr)
		return;
	counted stas;
	stas.add_to(b, bss, "NumberOfSTA", "STAList");
	b.append(d.radio.bsses.list, bss);
}

// The BSS bssid on device d; null when it has none.
json_object *bss_of(const device_parts &d, span bssid)
{
	for (size_t i = 0; i < json_object_array_length(d.radios.list); i++) {
		json_object *bsses = json_object_object_get(json_object_array_get_idx(d.radios.list, i), "BSSList");
		for (size_t j = 0; j < json_object_array_length(bsses); j++) {
			json_object *bss = json_object_array_get_idx(bsses, j);
			const char *id = json_object_get_string(json_object_object_get(bss, "BSSID"));
			if (id != nullptr && same_mac(bssid, id))
				return bss;
		}
	}
	return nullptr;
}

void add_sta(build &b, device_parts &d, const char *line, const char *eol, const selection &sel)
{
	span bssid{};
	find_value(line, eol, "bssid", &bssid);
	if (sel.bssid != nullptr && !same_mac(bssid, sel.bssid))
		return;
	char label[label_size];
	label_of(line, eol, "STA", nullptr, d.label, label, sizeof label);
	json_object *bss = bss_of(d, bssid);
	if (bss == nullptr) {
		char where[2 * label_size + 64];
		cut_to(where, sizeof where, "%s: no BSS %.*s on %s", label, static_cast<int>(bssid.len),
			 bssid.text != nullptr ? bssid.text : "", d.label);
		b.lack("BSS", "STAList", where);
		return;
	}
	json_object *sta = object_of(b, rows_of(sta_members), line, eol, "STA", label);
	if (sta == nullptr)
		return;
	fill(b, sta, rows_of(counter_members), line, eol, "STA", label);
	json_object *list = json_object_object_get(bss, "STAList");
	b.append(list, leaf_of(b, sta));
	json_object_set_int(json_object_object_get(bss, "NumberOfSTA"), static_cast<int>(json_object_array_length(list)));
}

// The device whose lines run from line to end: its own lines and its
// radios' first, then its clients, which name a BSS of its radios.
json_object *device_of(build &b, const char *line, const char *end, const selection &sel, const char *controller)
{
	device_parts d;
	const char *eol = line_end(line);
	label_of(line, eol, "device", "al_mac", "the DE report", d.label, sizeof d.label);
	d.device = object_of(b, rows_of(device_members), line, eol, "Device", d.label);
	if (d.device == nullptr)
		return nullptr;
	span id{};
	if (controller != nullptr && find_value(line, eol, "al_mac", &id) && same_mac(id, controller))
		b.add(d.device, "ControllerOperationMode", json_object_new_string("Running"));
	const char *backhaul = "";
	for (const char *l = next_line(eol); l < end; l = next_line(line_end(l)))
		if (starts_with(l, "  backhaul "))
			backhaul = l;
	fill(b, d.device, rows_of(backhaul_members), backhaul, line_end(backhaul), "Device", d.label);
	d.radios.add_to(b, d.device, "NumberOfRadios", "RadioList");
	for (const char *l = next_line(eol); l < end && !b.failed; l = next_line(eol)) {
		eol = line_end(l);
		if (starts_with(l, "  radio "))
			add_radio(b, d, l, eol, sel);
		else if (starts_with(l, "    opclass ") && d.radio.radio != nullptr)
			add_class(b, d.radio, l, eol);
		else if (starts_with(l, "    bss "))
			add_bss(b, d, l, eol, sel);
		else if (!starts_with(l, "    "))
			close_radio(b, d, sel);
	}
	close_radio(b, d, sel);
	for (const char *l = line; l < end && !b.failed; l = next_line(eol)) {
		eol = line_end(l);
		if (starts_with(l, "  sta "))
			add_sta(b, d, l, eol, sel);
	}
	d.radios.close();
	return d.device;
}

// The next device line at or after line; the report's end when none is.
const char *next_device(const char *line)
{
	while (*line != '\0' && !starts_with(line, "device "))
		line = next_line(line_end(line));
	return line;
}

// The controller's AL MAC in the topology report (the device of role
// controller), into out; false when it names none.
bool controller_of(const char *topology, char *out, size_t size)
{
	for (const char *l = topology; l != nullptr && *l != '\0'; l = next_line(line_end(l))) {
		const char *eol = line_end(l);
		span role, mac;
		if (starts_with(l, "device ") && find_value(l, eol, "role", &role) && is(role, "controller") &&
		    find_value(l, eol, "al_mac", &mac) && is_mac(mac)) {
			cut_to(out, size, "%.*s", static_cast<int>(mac.len), mac.text);
			return true;
		}
	}
	return false;
}

bool wanted(const char *line, const selection &sel)
{
	span id{};
	return sel.device == nullptr || (find_value(line, line_end(line), "al_mac", &id) && same_mac(id, sel.device));
}

bool is_de_report(const char *report)
{
	constexpr char first_line[] = "de dump v1";
	return report != nullptr && starts_with(report, first_line) &&
	       (report[sizeof first_line - 1] == '\n' || report[sizeof first_line - 1] == '\0');
}

json_object *network_of(build &b, const sources &s, const selection &sel, bool *unknown)
{
	json_object *network = b.object();
	if (network == nullptr)
		return nullptr;
	char controller[32];
	const bool known = controller_of(s.topology_report, controller, sizeof controller);
	if (known)
		b.add(network, "ID", json_object_new_string(controller));
	else
		b.lack("Network", "ID", "the network: the topology report names no controller");
	b.add(network, "ControllerID", known ? json_object_new_string(controller) : nullptr);
	b.add(network, "TimeStamp", json_object_get(b.stamp));
	counted devices;
	devices.add_to(b, network, "NumberOfDevices", "DeviceList");
	for (const char *l = next_device(s.de_report); *l != '\0' && !b.failed;) {
		const char *end = next_device(next_line(line_end(l)));
		json_object *device = wanted(l, sel) ? device_of(b, l, end, sel, known ? controller : nullptr) : nullptr;
		// One BSS asked for: the devices that do not hold it are not shown.
		if (device != nullptr && sel.bssid != nullptr &&
		    json_object_array_length(json_object_object_get(device, "RadioList")) == 0)
			json_object_put(device);
		else
			b.append(devices.list, device);
		l = end;
	}
	devices.close();
	if ((sel.device != nullptr || sel.bssid != nullptr) && devices.size() == 0) {
		*unknown = true;
		json_object_put(network);
		return nullptr;
	}
	return network;
}

} // namespace

void time_stamp(const struct timespec &t, char out[time_stamp_size])
{
	struct tm utc;
	out[0] = '\0';
	if (gmtime_r(&t.tv_sec, &utc) != nullptr)
		cut_to(out, time_stamp_size, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
		       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(t.tv_nsec / 1000000));
}

json_object *document(const sources &s, const selection &sel, missing_cb missing, void *ctx, bool *unknown)
{
	bool unknown_here = false;
	bool &not_found = unknown != nullptr ? *unknown : unknown_here;
	not_found = false;
	if (!is_de_report(s.de_report))
		return nullptr;
	build b{json_object_new_string(s.time_stamp != nullptr ? s.time_stamp : ""), missing, ctx};
	json_object *doc = b.object();
	json_object *network = b.stamp != nullptr && doc != nullptr ? network_of(b, s, sel, &not_found) : nullptr;
	json_object_put(b.stamp);
	if (network == nullptr) {
		json_object_put(doc);
		return nullptr;
	}
	b.add(doc, "wfa-dataelements:Network", network);
	if (b.failed) {
		json_object_put(doc);
		return nullptr;
	}
	return doc;
}

json_object *device_ids(const char *de_report)
{
	json_object *ids = json_object_new_array();
	if (ids == nullptr || !is_de_report(de_report))
		return ids;
	for (const char *l = next_device(de_report); *l != '\0'; l = next_device(next_line(line_end(l)))) {
		span id;
		if (find_value(l, line_end(l), "al_mac", &id) && is_mac(id))
			json_object_array_add(ids, json_object_new_string_len(id.text, static_cast<int>(id.len)));
	}
	return ids;
}

namespace {

// What the daemon's client events stand for: the notification's member,
// its body's member and the body's rows. CLIENT-STEERED has none: with
// steer events on, the leave and the join that follow it are the steer.
struct event_map {
	const char *event;
	const char *notification;
	const char *body;
	table rows;
	bool counters = false; // the client's counters follow the rows
};
const event_map event_maps[] = {
	{"STA-ASSOCIATED", "wfa-dataelements:AssociationEvent", "AssocData", rows_of(assoc_members)},
	{"STA-DISASSOCIATED", "wfa-dataelements:DisassociationEvent", "DisassocData", rows_of(disassoc_members), true},
	{"STA-CONNECT-FAILED", "wfa-dataelements:FailedConnectionEvent", "FailedConnectionEventData",
	 rows_of(failed_members)},
};

} // namespace

int notifications(const char *event, size_t len, const char *event_time, json_object *out)
{
	const span line = event_line(event, len);
	const char *eol = line.text + line.len;
	span name;
	if (!nth_word(line.text, eol, 1, &name))
		return 0;
	for (const event_map &m : event_maps) {
		if (!is(name, m.event))
			continue;
		build b{nullptr, nullptr, nullptr};
		json_object *data = object_of(b, m.rows, line.text, eol, m.body, m.event);
		if (data != nullptr && m.counters)
			fill(b, data, rows_of(counter_members), line.text, eol, m.body, m.event);
		json_object *body = b.object();
		json_object *n = b.object();
		b.add(body, m.body, data);
		b.add(n, "eventTime", json_object_new_string(event_time));
		b.add(n, m.notification, body);
		if (b.failed || b.lacking > 0 || json_object_array_add(out, n) != 0) {
			json_object_put(n);
			return 0;
		}
		return 1;
	}
	return 0;
}

} // namespace vorn_de
