#include "decode.h"

#include "render.h"

#include <array>
#include <cstring>

namespace vornctl {

namespace {

// Layouts as the daemon lays them out (docs/simulator.md describes the
// simulator's, which follows the daemon's).
const std::vector<field> client_fields = {
	{"mac", 0, 6, field_type::mac},
	{"bssid", 6, 6, field_type::mac},
	{"rssi", 12, 1, field_type::s8},
	{"band", 13, 1, field_type::band},
	{"channel", 14, 1, field_type::u8},
	{"flags", 15, 1, field_type::u8}, // bit 0: steering enabled
	{"connected_s", 16, 4, field_type::u32le},
	{"down_mbps", 20, 2, field_type::u16le},
	{"up_mbps", 22, 2, field_type::u16le},
	{"device", 24, 2, field_type::u16le},
};

// Interface answer: a count byte, then that many fixed-size entries.
constexpr size_t interface_entry_size = 60;
const std::vector<field> interface_fields = {
	{"ifname", 0, 16, field_type::text},
	{"bssid", 16, 6, field_type::mac},
	{"channel", 22, 1, field_type::u8},
	{"opclass", 23, 1, field_type::u8},
	{"band", 24, 1, field_type::band},
	{"role", 25, 1, field_type::u8},
	{"txpower_pct", 26, 1, field_type::u8},
	{"clients", 27, 1, field_type::u8},
	{"ssid", 28, 32, field_type::text},
};

const std::array<const char *, 3> band_names = {"2g", "5g", "6g"};
const std::array<const char *, 3> role_names = {"unconfigured", "controller", "agent"};
const std::array<const char *, 3> bh_status_names = {"down", "up", "none"};
const std::array<const char *, 3> bh_type_names = {"none", "wifi", "ethernet"};
const std::array<const char *, 2> conn_status_names = {"disconnected", "connected"};

template <size_t N>
std::string name_in(const std::array<const char *, N> &names, long code)
{
	return code >= 0 && static_cast<size_t>(code) < N ? names[static_cast<size_t>(code)] : "";
}

uint32_t little_endian(const unsigned char *p, size_t size)
{
	uint32_t v = 0;
	for (size_t i = size; i-- > 0;)
		v = v << 8 | p[i];
	return v;
}

void decode_one(const field &f, const unsigned char *p, decoded &out)
{
	switch (f.type) {
	case field_type::mac:
		out.values[f.name] = format_mac(p);
		out.cells.push_back(format_mac(p));
		return;
	case field_type::text: {
		const std::string text(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), f.size));
		out.values[f.name] = text;
		out.cells.push_back(escape_bytes(text));
		return;
	}
	case field_type::band:
		out.values[f.name] = name_in(band_names, p[0]);
		out.cells.push_back(name_in(band_names, p[0]).empty() ? std::to_string(p[0]) : name_in(band_names, p[0]));
		return;
	case field_type::s8: {
		const int v = static_cast<int8_t>(p[0]);
		out.values[f.name] = v;
		out.cells.push_back(std::to_string(v));
		return;
	}
	default: {
		const uint32_t v = little_endian(p, f.size);
		out.values[f.name] = v;
		out.cells.push_back(std::to_string(v));
	}
	}
}

} // namespace

decoded decode_fields(std::string_view record, const std::vector<field> &layout)
{
	decoded out;
	for (const field &f : layout) {
		if (f.offset + f.size > record.size())
			break;
		decode_one(f, reinterpret_cast<const unsigned char *>(record.data()) + f.offset, out);
	}
	return out;
}

std::vector<std::string> field_names(const std::vector<field> &layout)
{
	std::vector<std::string> names;
	for (const field &f : layout)
		names.emplace_back(f.name);
	return names;
}

const std::vector<field> &client_layout()
{
	return client_fields;
}

const std::vector<field> &interface_layout()
{
	return interface_fields;
}

std::vector<std::string_view> interface_entries(std::string_view answer)
{
	std::vector<std::string_view> entries;
	if (answer.empty())
		return entries;
	const size_t count = static_cast<unsigned char>(answer[0]);
	for (size_t i = 0; i < count; ++i) {
		const size_t at = 1 + i * interface_entry_size;
		if (at + interface_entry_size > answer.size())
			break;
		entries.push_back(answer.substr(at, interface_entry_size));
	}
	return entries;
}

std::string role_name(int role)
{
	return name_in(role_names, role);
}

std::string bh_status_name(uint8_t status)
{
	return name_in(bh_status_names, status);
}

std::string bh_type_name(uint8_t type)
{
	return name_in(bh_type_names, type);
}

std::string conn_status_name(int status)
{
	return name_in(conn_status_names, status);
}

namespace {

// The value of "key=value" among the blank-separated words of line; "" when absent.
std::string value_of(std::string_view line, std::string_view key)
{
	while (!line.empty()) {
		const size_t end = line.find(' ');
		const std::string_view word = line.substr(0, end);
		if (word.size() > key.size() && word.starts_with(key) && word[key.size()] == '=')
			return std::string(word.substr(key.size() + 1));
		line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
	}
	return "";
}

std::string second_word(std::string_view line)
{
	const size_t start = line.find(' ') + 1;
	return std::string(line.substr(start, line.find(' ', start) - start));
}

} // namespace

namespace {

void add_device_line(std::string_view line, topology_summary &s)
{
	topology_device d;
	d.name = second_word(line);
	d.al_mac = value_of(line, "al_mac");
	d.role = value_of(line, "role");
	d.backhaul = value_of(line, "backhaul");
	d.connected = value_of(line, "connected") == "1";
	if (d.role == "agent") {
		++s.agents;
		s.connected_agents += d.connected;
	}
	s.devices.push_back(d);
}

} // namespace

topology_summary summarise_topology(std::string_view report)
{
	topology_summary s;
	int lines = 0;
	while (!report.empty()) {
		const size_t eol = report.find('\n');
		const std::string_view line = report.substr(0, eol);
		report.remove_prefix(eol == std::string_view::npos ? report.size() : eol + 1);
		++lines;
		if (line.starts_with("device ")) {
			add_device_line(line, s);
		} else if (!s.devices.empty() && line.starts_with("  bss ")) {
			++s.devices.back().bsses;
		} else if (!s.devices.empty() && line.starts_with("  client ")) {
			++s.devices.back().clients;
			++s.clients;
		}
	}
	const size_t devices = s.devices.size();
	if (devices == 0) {
		s.text = std::to_string(lines) + " report lines";
		return s;
	}
	s.text = std::to_string(devices) + " devices (" + std::to_string(devices - s.agents) + " controller, " +
		 std::to_string(s.agents) + " agents, " + std::to_string(s.connected_agents) + " connected), " +
		 std::to_string(s.clients) + " clients";
	return s;
}

std::string devices_table(const topology_summary &s)
{
	if (s.devices.empty())
		return "";
	std::vector<table_row> rows;
	for (const topology_device &d : s.devices)
		rows.push_back({d.name, d.al_mac, d.role, d.backhaul, d.connected ? "yes" : "no", std::to_string(d.bsses),
				std::to_string(d.clients)});
	return render_table({"device", "al_mac", "role", "backhaul", "connected", "bsses", "clients"}, rows);
}

nlohmann::ordered_json devices_json(const topology_summary &s)
{
	nlohmann::ordered_json list = nlohmann::ordered_json::array();
	for (const topology_device &d : s.devices)
		list.push_back({{"name", d.name}, {"al_mac", d.al_mac}, {"role", d.role}, {"backhaul", d.backhaul},
				{"connected", d.connected}, {"bsses", d.bsses}, {"clients", d.clients}});
	return list;
}

} // namespace vornctl
