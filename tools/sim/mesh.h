// SPDX-License-Identifier: MIT
// The simulated mesh: one controller and a few agents joined by backhaul
// links, their BSSs, the associated clients, and the settings that the
// control commands store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_sim {

using mac_addr = std::array<std::uint8_t, 6>;

// The largest mesh: agents besides the controller, and clients.
constexpr int max_agents = 63;
constexpr int max_clients = 1024;

std::string format_mac(const mac_addr &m);
std::optional<mac_addr> parse_mac(std::string_view text);

// Codes as they appear in binary answers and dumps.
enum class band : std::uint8_t { ghz2 = 0, ghz5 = 1, ghz6 = 2 };
enum class link_type : std::uint8_t { none = 0, wifi = 1, ethernet = 2 };
enum class role_code : std::int8_t { unconfigured = 0, controller = 1, agent = 2 };

// BSS role bits of set_bss_role.
constexpr std::uint8_t role_fronthaul = 0x01;
constexpr std::uint8_t role_backhaul = 0x02;

const char *band_name(band b);
std::optional<band> parse_band(std::string_view text);

struct bss {
	std::string ifname;
	mac_addr bssid{};
	band radio = band::ghz5;
	std::uint8_t channel = 0;
	std::uint8_t opclass = 0;
	std::uint8_t role = role_fronthaul;
	std::uint8_t txpower_pct = 100;
	std::string ssid;
	// Seconds since its role or channel last changed. The mesh's clock
	// stands still between commands, as clients' connected_s does, so that
	// two reports of an unchanged mesh are the same bytes; it came up a day
	// before the simulator started.
	std::uint32_t last_change_s = 86400;
};

struct device {
	std::string name;
	mac_addr al_mac{};
	bool controller = false;
	std::vector<bss> bsses;
	link_type uplink = link_type::none; // none for the controller
	mac_addr parent_bssid{};            // the BSS an agent's Wi-Fi backhaul is associated with
	std::int8_t uplink_rssi = 0;
	bool connected = true;
};

struct client {
	mac_addr mac{};
	mac_addr bssid{};
	std::int8_t rssi = -60;
	std::uint32_t connected_s = 0;
	std::uint16_t down_mbps = 0;
	std::uint16_t up_mbps = 0;
};

// A client's traffic since it associated, from its rates and its time on
// the BSS; sent is towards the client.
struct client_counters {
	std::uint64_t bytes_sent = 0;
	std::uint64_t bytes_received = 0;
	std::uint64_t packets_sent = 0;
	std::uint64_t packets_received = 0;
	std::uint64_t errors_sent = 0;
	std::uint64_t errors_received = 0;
	std::uint64_t retransmissions = 0;
};
client_counters counters_of(const client &c);

// A radio's unique identifier: its device's BSS prefix, the band's code and 0
// (02:76:6e:dd:0b:00), a MAC that no BSS has.
mac_addr radio_id(const device &d, band b);

struct settings_state {
	int rssi_thresh = -75;
	std::array<int, 3> chutil_thresh{70, 80, 80}; // per band, percent
	bool steering = true;
	std::vector<int> bh_priority{1, 2, 3};
	int preferred_channel = 0; // 0: none
	std::string enrollee_bh;
	std::uint8_t enrollee_value = 0;
};

struct scan_state {
	unsigned requests = 0;     // off-channel scan and noise requests so far
	int waiting_left = 0;      // "WAITING\n" answers still due
	bool noise = false;        // the last request was a noise measurement
	std::string args;          // its argument list
	unsigned ch_scans = 0;     // CH_SCAN runs
	unsigned ch_plans = 0;     // CH_PLAN_R2 runs
};

struct mesh_state {
	std::vector<device> devices; // devices[0] is the controller
	std::vector<client> clients;
	std::size_t self = 0; // the simulated device itself
	settings_state settings;
	scan_state scan;
	std::uint64_t higher_layer_bytes = 0; // payload bytes handed over for transmission

	const device &self_device() const { return devices[self]; }
	device *find_device(std::string_view al_mac_or_name);
	bss *find_bss(const mac_addr &bssid);
	const bss *find_bss(const mac_addr &bssid) const;
	const device *owner_of(const mac_addr &bssid) const;
	client *find_client(const mac_addr &mac);
	int connected_agents() const;
};

// The device an agent hangs from: the owner of its parent BSS, or the
// controller for an Ethernet backhaul; null for the controller.
const device *parent_of(const mesh_state &m, const device &d);

// A controller, `agents` agents (the first by Ethernet, the rest by Wi-Fi)
// and `clients` clients spread over the fronthaul BSSs.
mesh_state make_mesh(int agents, int clients, bool self_is_agent);

// The changes that commands make. Each returns an error text for the
// answer ("" when the change was made) and reports what happened in note.
// steer_client also gives the client as it was before the move.
std::string steer_client(mesh_state &m, std::string_view sta, std::string_view target, std::string &note,
	client &before);
std::string steer_backhaul(mesh_state &m, std::string_view agent, std::string_view target, std::string &note);
std::string switch_channel(mesh_state &m, std::string_view dev, std::string_view radio, std::string_view channel,
	std::string_view opclass, std::string &note);
std::string set_txpower(mesh_state &m, std::string_view dev, std::string_view radio, std::string_view pct);
std::string set_bss_role(mesh_state &m, std::string_view bssid, std::string_view role);

// A client associating with a fronthaul BSS: a new one (while the mesh holds
// fewer than max_clients), or one that leaves its BSS for it. "" when done;
// left is set when it was associated before, to the client as it was.
std::string associate_client(mesh_state &m, std::string_view sta, std::string_view bssid, std::optional<client> &left);
// A client leaving the mesh; "" when done, with the client as it was in left.
std::string disassociate_client(mesh_state &m, std::string_view sta, client &left);

// A decimal integer in [lo, hi], the whole text.
std::optional<int> parse_int(std::string_view text, int lo, int hi);

} // namespace vorn_sim

namespace vorn_sim {

// Moves the own agent's backhaul to the backhaul BSS with the best signal
// that does not lie behind it; "" when done (note tells the move) or why not.
std::string select_best_backhaul(mesh_state &m, std::string &note);

} // namespace vorn_sim
