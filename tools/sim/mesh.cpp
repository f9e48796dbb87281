// SPDX-License-Identifier: MIT
#include "mesh.h"

#include "bytes.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace vorn_sim {

namespace {

// Builds the simulated mesh and carries out the changes that commands ask of it. make_mesh creates
// the devices, then links the agents, then places the clients, since each step reads what the
// earlier ones stored. The command functions take their arguments as text, check them before they
// write to mesh_state, and return an error text or an empty string. BSSIDs are built from device
// and slot numbers, which lets rssi_at work out a signal from the address alone.
constexpr std::uint8_t oui[3] = {0x02, 0x76, 0x6e}; // locally administered

mac_addr device_mac(int index)
{
	return {oui[0], oui[1], oui[2], 0x00, static_cast<std::uint8_t>(index), 0x00};
}

mac_addr bss_mac(int device, int slot)
{
	// Device 2, slot 1 gives 02:76:6e:12:01:01. The offset 0x10 keeps BSSIDs apart from
	// device_mac, whose fourth byte is 0; at max_agents (63) that byte is 0x4f, so it does not
	// wrap.
	return {oui[0], oui[1], oui[2], static_cast<std::uint8_t>(0x10 + device), static_cast<std::uint8_t>(slot), 0x01};
}

mac_addr client_mac(int index)
{
	// Counted from 1 and split over two bytes: index 255 gives n = 256 and ends in 01:00.
	const int n = index + 1;
	return {0x02, 0xc1, 0x1e, 0x00, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

struct radio_plan {
	const char *ifname;
	band radio;
	std::uint8_t channel;
	std::uint8_t opclass;
	std::uint8_t role;
};

// The order matters: a row's position is the slot in its BSSID, and make_client expects the
// fronthaul rows to be the first three.
constexpr radio_plan radio_plans[] = {
	{"wl0", band::ghz2, 6, 81, role_fronthaul},
	{"wl1", band::ghz5, 36, 128, role_fronthaul},
	{"wl2", band::ghz6, 37, 134, role_fronthaul},
	{"wl1.1", band::ghz5, 36, 128, role_backhaul},
};

device make_device(int index)
{
	device d;
	d.controller = index == 0;
	d.name = d.controller ? "controller" : "agent" + std::to_string(index);
	d.al_mac = device_mac(index);
	int slot = 0;
	for (const radio_plan &p : radio_plans) {
		bss b{p.ifname, bss_mac(index, slot++), p.radio, p.channel, p.opclass, p.role, 100,
			p.role == role_backhaul ? "vorn-bh" : "vorn-home"};
		d.bsses.push_back(b);
	}
	return d;
}

const bss *first_backhaul(const device &d)
{
	for (const bss &b : d.bsses)
		if (b.role & role_backhaul)
			return &b;
	return nullptr;
}

void link_agent(mesh_state &m, int index)
{
	device &d = m.devices[index];
	// Agent 1 keeps no parent BSSID; parent_of takes the controller as the parent for Ethernet.
	if (index == 1) {
		d.uplink = link_type::ethernet;
		return;
	}
	// Even agents hang from the controller and odd ones from agent 1, so agent 2 is one hop away
	// and agent 3 two.
	const device &parent = m.devices[index % 2 == 0 ? 0 : 1];
	d.uplink = link_type::wifi;
	d.parent_bssid = first_backhaul(parent)->bssid;
	// Agent 2 gets -58; from agent 10 on the floor of -90 holds, without which higher indexes
	// would leave the range of int8_t.
	d.uplink_rssi = static_cast<std::int8_t>(std::max(-90, -50 - 4 * index));
}

// The rates a client gets on a radio of that band.
void set_rates(client &c, band radio)
{
	c.down_mbps = radio == band::ghz2 ? 144 : 866;
	c.up_mbps = static_cast<std::uint16_t>(c.down_mbps / 2);
}

std::int8_t rssi_at(const mac_addr &bssid)
{
	// Device 2, slot 3 gives -45 - 8 - 3 = -56. The mask drops the 0x10 offset and keeps four bits
	// of the device number, so device 16 counts as 0 and, for slots 0 to 3, the result stays at or
	// above -108.
	return static_cast<std::int8_t>(-45 - (bssid[3] & 0x0f) * 4 - bssid[4]);
}

// A client as it is right after associating with b.
void join(client &c, const bss &b)
{
	c.bssid = b.bssid;
	c.rssi = rssi_at(b.bssid);
	c.connected_s = 0;
	set_rates(c, b.radio);
}

client make_client(const mesh_state &m, int index)
{
	const device &d = m.devices[index % m.devices.size()];
	const bss &b = d.bsses[index % 3]; // the three fronthaul BSSs
	client c;
	c.mac = client_mac(index);
	c.bssid = b.bssid;
	// Runs from -40 down to -79: index 6 gives 42 % 40 = 2, hence -42.
	c.rssi = static_cast<std::int8_t>(-40 - (index * 7) % 40);
	c.connected_s = 60u * static_cast<unsigned>(index + 1);
	set_rates(c, b.radio);
	return c;
}

bool valid_channel(band b, int ch)
{
	// The ranges overlap (36 passes for 5 and 6 GHz), so a channel number alone does not tell the
	// band.
	switch (b) {
	case band::ghz2: return ch >= 1 && ch <= 14;
	case band::ghz5: return ch >= 36 && ch <= 177;
	case band::ghz6: return ch >= 1 && ch <= 233;
	}
	return false;
}

} // namespace

const device *parent_of(const mesh_state &m, const device &d)
{
	if (d.controller)
		return nullptr;
	if (d.uplink == link_type::ethernet)
		return &m.devices[0];
	return m.owner_of(d.parent_bssid);
}

namespace {

// The walk starts at d itself, so a device counts as below itself. It compares addresses, so
// ancestor must be an element of m.devices and not a copy. The hop limit ends the walk even if the
// parents formed a loop.
bool hangs_below(const mesh_state &m, const device *d, const device &ancestor)
{
	for (std::size_t hops = 0; d && hops <= m.devices.size(); ++hops, d = parent_of(m, *d))
		if (d == &ancestor)
			return true;
	return false;
}

} // namespace

std::string format_mac(const mac_addr &m)
{
	char text[vorn_tools::mac_text_size];
	vorn_tools::format_mac(text, m.data());
	return text;
}

std::optional<mac_addr> parse_mac(std::string_view text)
{
	mac_addr m{};
	// The parser takes a C string, and a string_view need not end in a zero byte, hence the copy.
	if (!vorn_tools::parse_mac(std::string(text).c_str(), m.data()))
		return std::nullopt;
	return m;
}

const char *band_name(band b)
{
	switch (b) {
	case band::ghz2: return "2g";
	case band::ghz5: return "5g";
	case band::ghz6: return "6g";
	}
	return "?";
}

std::optional<band> parse_band(std::string_view text)
{
	for (band b : {band::ghz2, band::ghz5, band::ghz6})
		if (text == band_name(b))
			return b;
	return std::nullopt;
}

std::optional<int> parse_int(std::string_view text, int lo, int hi)
{
	int v = 0;
	// from_chars takes no leading space or plus sign and reports overflow in ec; comparing end
	// with the end of the text rejects input such as "12x".
	auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
	if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
		return std::nullopt;
	return v;
}

device *mesh_state::find_device(std::string_view key)
{
	if (key == "self")
		return &devices[self];
	// A key that is no MAC address leaves mac empty, and then just the names are compared.
	auto mac = parse_mac(key);
	for (device &d : devices)
		if ((mac && d.al_mac == *mac) || d.name == key)
			return &d;
	return nullptr;
}

bss *mesh_state::find_bss(const mac_addr &bssid)
{
	for (device &d : devices)
		for (bss &b : d.bsses)
			if (b.bssid == bssid)
				return &b;
	return nullptr;
}

const bss *mesh_state::find_bss(const mac_addr &bssid) const
{
	// The other overload only reads, so casting const away changes nothing in the mesh.
	return const_cast<mesh_state *>(this)->find_bss(bssid);
}

const device *mesh_state::owner_of(const mac_addr &bssid) const
{
	for (const device &d : devices)
		for (const bss &b : d.bsses)
			if (b.bssid == bssid)
				return &d;
	return nullptr;
}

client *mesh_state::find_client(const mac_addr &mac)
{
	for (client &c : clients)
		if (c.mac == mac)
			return &c;
	return nullptr;
}

int mesh_state::connected_agents() const
{
	int n = 0;
	for (const device &d : devices)
		n += !d.controller && d.connected;
	return n;
}

mesh_state make_mesh(int agents, int clients, bool self_is_agent)
{
	mesh_state m;
	// Index 0 is the controller, so 3 agents make four devices. Linking waits for the next loop
	// because push_back may move the devices that link_agent refers to.
	for (int i = 0; i <= agents; ++i)
		m.devices.push_back(make_device(i));
	for (int i = 1; i <= agents; ++i)
		link_agent(m, i);
	for (int i = 0; i < clients; ++i)
		m.clients.push_back(make_client(m, i));
	// Without agents there is no devices[1], so self falls back to the controller.
	m.self = self_is_agent && agents > 0 ? 1 : 0;
	return m;
}

std::string steer_client(mesh_state &m, std::string_view sta, std::string_view target, std::string &note,
	client &before)
{
	auto sta_mac = parse_mac(sta);
	auto target_mac = parse_mac(target);
	if (!sta_mac || !target_mac)
		return "bad MAC address";
	client *c = m.find_client(*sta_mac);
	if (!c)
		return "unknown client";
	bss *b = m.find_bss(*target_mac);
	if (!b || !(b->role & role_fronthaul))
		return "unknown fronthaul BSS";
	// The note and the copy in before must be taken ahead of join, which overwrites the old BSSID,
	// signal and connection time.
	note = format_mac(c->mac) + " " + format_mac(c->bssid) + " " + format_mac(b->bssid);
	before = *c;
	join(*c, *b);
	return "";
}

std::string steer_backhaul(mesh_state &m, std::string_view agent, std::string_view target, std::string &note)
{
	device *d = m.find_device(agent);
	if (!d || d->controller)
		return "unknown agent";
	auto target_mac = parse_mac(target);
	if (!target_mac)
		return "bad MAC address";
	bss *b = m.find_bss(*target_mac);
	if (!b || !(b->role & role_backhaul))
		return "unknown backhaul BSS";
	// Without this check the parents could form a loop: agent 3 starts below agent 1, so agent 1
	// may not move to agent 3's backhaul BSS.
	if (hangs_below(m, m.owner_of(b->bssid), *d))
		return "target lies behind the agent";
	// Read before the uplink changes below; an Ethernet link has no BSSID to name, so the word
	// stands in its place.
	const std::string from = d->uplink == link_type::wifi ? format_mac(d->parent_bssid) : "ethernet";
	note = format_mac(d->al_mac) + " " + from + " " + format_mac(b->bssid);
	d->uplink = link_type::wifi;
	d->parent_bssid = b->bssid;
	d->uplink_rssi = rssi_at(b->bssid);
	d->connected = true;
	return "";
}

namespace {

// The BSSs of one radio of one device, as the per-radio commands name them.
struct radio_bsses {
	device *dev = nullptr;
	band radio{};
	// Never null, so callers test its first character. They must do so before using radio, since
	// an unknown band still leaves dev set.
	const char *error = ""; // set when the device or the band is unknown
};

radio_bsses find_radio(mesh_state &m, std::string_view dev, std::string_view radio)
{
	radio_bsses r;
	r.dev = m.find_device(dev);
	if (!r.dev) {
		r.error = "unknown device";
		return r;
	}
	const auto b = parse_band(radio);
	if (!b)
		r.error = "band must be 2g, 5g or 6g";
	else
		r.radio = *b;
	return r;
}

} // namespace

std::string switch_channel(mesh_state &m, std::string_view dev, std::string_view radio, std::string_view channel,
	std::string_view opclass, std::string &note)
{
	const radio_bsses r = find_radio(m, dev, radio);
	if (*r.error)
		return r.error;
	device *d = r.dev;
	const band b = r.radio;
	// 233 is the highest channel of the three bands; valid_channel then narrows it to the band's
	// own range.
	auto ch = parse_int(channel, 1, 233);
	if (!ch || !valid_channel(b, *ch))
		return "channel not in band";
	auto oc = parse_int(opclass, 1, 255);
	if (!oc)
		return "bad operating class";
	// BSSs on one radio share its channel: for 5g both wl1 and wl1.1 change.
	for (bss &x : d->bsses)
		if (x.radio == b) {
			x.channel = static_cast<std::uint8_t>(*ch);
			x.opclass = static_cast<std::uint8_t>(*oc);
			x.last_change_s = 0;
		}
	note = format_mac(d->al_mac) + " " + band_name(b) + " " + std::to_string(*ch);
	return "";
}

std::string set_txpower(mesh_state &m, std::string_view dev, std::string_view radio, std::string_view pct)
{
	const radio_bsses r = find_radio(m, dev, radio);
	if (*r.error)
		return r.error;
	device *d = r.dev;
	const band b = r.radio;
	auto p = parse_int(pct, 1, 100);
	if (!p)
		return "percentage must be 1..100";
	for (bss &x : d->bsses)
		if (x.radio == b)
			x.txpower_pct = static_cast<std::uint8_t>(*p);
	return "";
}

std::string set_bss_role(mesh_state &m, std::string_view bssid, std::string_view role)
{
	auto mac = parse_mac(bssid);
	if (!mac)
		return "bad MAC address";
	bss *b = m.find_bss(*mac);
	if (!b)
		return "unknown BSS";
	unsigned v = 0;
	auto [end, ec] = std::from_chars(role.data(), role.data() + role.size(), v, 16);
	// Exactly two hex digits: "02" is taken, "2" and "04" are refused.
	if (role.size() != 2 || ec != std::errc() || end != role.data() + 2 || v > 3)
		return "role must be 00..03";
	// Compared before the write, so setting the same role again keeps the time of the last change.
	if (b->role != v)
		b->last_change_s = 0;
	b->role = static_cast<std::uint8_t>(v);
	return "";
}

namespace {

// The fronthaul BSS that bssid names; null when none does.
bss *fronthaul(mesh_state &m, const mac_addr &bssid)
{
	bss *b = m.find_bss(bssid);
	return b && (b->role & role_fronthaul) ? b : nullptr;
}

} // namespace

std::string associate_client(mesh_state &m, std::string_view sta, std::string_view bssid, std::optional<client> &left)
{
	const auto sta_mac = parse_mac(sta);
	const auto bssid_mac = parse_mac(bssid);
	if (!sta_mac || !bssid_mac)
		return "bad MAC address";
	bss *b = fronthaul(m, *bssid_mac);
	if (!b)
		return "unknown fronthaul BSS";
	client *c = m.find_client(*sta_mac);
	if (c && c->bssid == b->bssid)
		return "already associated with that BSS";
	// The limit applies to new clients alone; one already in the mesh can still move when it is
	// full.
	if (!c && m.clients.size() >= static_cast<std::size_t>(max_clients))
		return "the mesh holds " + std::to_string(max_clients) + " clients";
	// left is written only for a move, so the caller should pass it empty. Adding a client may
	// reallocate the vector, which invalidates client pointers obtained earlier.
	if (c)
		left = *c;
	else
		c = &m.clients.emplace_back(client{*sta_mac});
	join(*c, *b);
	return "";
}

std::string disassociate_client(mesh_state &m, std::string_view sta, client &left)
{
	const auto sta_mac = parse_mac(sta);
	if (!sta_mac)
		return "bad MAC address";
	const client *c = m.find_client(*sta_mac);
	if (!c)
		return "unknown client";
	// Copied first, because erase shifts the later clients into this place.
	left = *c;
	m.clients.erase(m.clients.begin() + (c - m.clients.data()));
	return "";
}

client_counters counters_of(const client &c)
{
	// A thousand bytes a second for each Mbit/s of its rate; packets of
	// 1500 bytes down and 500 up; one error in a thousand, one retry in fifty.
	client_counters n;
	// Widened before multiplying: 7200 s at 866 Mbit/s is 6,235,200,000 bytes, too many for 32
	// bits.
	n.bytes_sent = static_cast<std::uint64_t>(c.connected_s) * c.down_mbps * 1000;
	n.bytes_received = static_cast<std::uint64_t>(c.connected_s) * c.up_mbps * 1000;
	n.packets_sent = n.bytes_sent / 1500;
	n.packets_received = n.bytes_received / 500;
	n.errors_sent = n.packets_sent / 1000;
	n.errors_received = n.packets_received / 1000;
	n.retransmissions = n.packets_sent / 50;
	return n;
}

mac_addr radio_id(const device &d, band b)
{
	// Needs at least one BSS. The slot byte becomes the band code and the last byte 0, where
	// bss_mac puts 1: device 1 on 6 GHz gives 02:76:6e:11:02:00.
	mac_addr id = d.bsses.front().bssid;
	id[4] = static_cast<std::uint8_t>(b);
	id[5] = 0x00;
	return id;
}

} // namespace vorn_sim

namespace vorn_sim {

std::string select_best_backhaul(mesh_state &m, std::string &note)
{
	device &self = m.devices[m.self];
	if (self.controller)
		return "the controller has no backhaul";
	const bss *best = nullptr;
	// The strict comparison keeps the first of equal signals, so the lower device index wins. With
	// the initial roles the controller's wl1.1 gives -48 and agent 2's gives -56.
	for (const device &d : m.devices)
		for (const bss &b : d.bsses)
			if ((b.role & role_backhaul) && !hangs_below(m, &d, self) &&
				(!best || rssi_at(b.bssid) > rssi_at(best->bssid)))
				best = &b;
	if (!best)
		return "no backhaul BSS in reach";
	return steer_backhaul(m, "self", format_mac(best->bssid), note);
}

} // namespace vorn_sim
