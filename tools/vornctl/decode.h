// The daemon's binary answers: client records, interface answers and the
// codes of the value queries. Their layout is the daemon's; every offset
// and code table lives in decode.cpp, so that a change there is the only
// edit needed when the layout changes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornctl {

enum class field_type { mac, u8, s8, u16le, u32le, text, band };

struct field {
	const char *name;
	size_t offset;
	size_t size;
	field_type type;
};

// One decoded record: fields by name for JSON, and as text for a table.
struct decoded {
	nlohmann::ordered_json values = nlohmann::ordered_json::object();
	std::vector<std::string> cells;
};

decoded decode_fields(std::string_view record, const std::vector<field> &layout);
std::vector<std::string> field_names(const std::vector<field> &layout);

// Client database: fixed-size records.
constexpr size_t client_record_size = 26;
const std::vector<field> &client_layout();

// Interface answer (GET_BH_if_AP / GET_FH_if_AP): the entries it holds.
constexpr size_t interface_answer_size = 900;
const std::vector<field> &interface_layout();
std::vector<std::string_view> interface_entries(std::string_view answer);

// Names of the value query codes; "" for a code without a name.
std::string role_name(int role);
std::string bh_status_name(uint8_t status);
std::string bh_type_name(uint8_t type);
std::string conn_status_name(int status);

// The topology report in a few numbers: its "device" lines and the "bss"
// and "client" lines under them.
struct topology_device {
	std::string name, al_mac, role, backhaul;
	bool connected = false;
	int bsses = 0;
	int clients = 0;
};

struct topology_summary {
	int agents = 0;
	int connected_agents = 0;
	int clients = 0;
	std::string text;
	std::vector<topology_device> devices;
};

topology_summary summarise_topology(std::string_view report);

// One row per device, under a header; "" when the report named no device.
std::string devices_table(const topology_summary &s);
nlohmann::ordered_json devices_json(const topology_summary &s);

} // namespace vornctl
