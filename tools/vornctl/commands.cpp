// The subcommand table: one row per subcommand, from which the parser,
// --help, COMMAND --help and --list-commands all come.
#include "handlers.h"

#include <string.h>

namespace vornctl {

namespace {

namespace rows = vorn::commands;
using t = arg_type;

// Upper bound for ROLE and VALUE. ROLE explains the bits 0 to 3, but the bound itself lets through
// 0 to 255.
constexpr long byte_max = 255;

// The lists of choices end in nullptr because arg_def takes them as a bare pointer without a
// length. A new word goes before the null.
const char *const on_off[] = {"on", "off", nullptr};
const char *const onboard_modes[] = {"wps", "eth", nullptr};

const arg_def sta_target[] = {
	{"STA", t::mac, "the client's MAC address"},
	{"TARGET", t::mac, "the BSSID of the fronthaul BSS to steer it to"},
};
const arg_def agent_bssid[] = {
	{"AGENT", t::text, "the agent: its name or AL MAC address"},
	{"BSSID", t::mac, "the backhaul BSS it is to join"},
};
const arg_def bss_role_args[] = {
	{"BSSID", t::mac, "the BSS"},
	{"ROLE", t::integer, "role bits, 0 to 255: 1 fronthaul, 2 backhaul, 3 both, 0 none", 0, byte_max},
};
const arg_def enrollee_args[] = {
	{"INFO", t::text, "the enrollee's backhaul information, e.g. its interface"},
	{"VALUE", t::integer, "a value from 0 to 255, sent as two hex digits", 0, byte_max},
};
const arg_def ifname_arg[] = {{"IFNAME", t::text, "the interface to run push-button WPS on"}};
const arg_def rssi_arg[] = {{"DBM", t::integer, "the RSSI threshold in dBm, -128 to 0"}};
const arg_def chutil_args[] = {
	{"PCT_2G", t::integer, "2.4 GHz channel-utilisation threshold in percent, 0 to 100"},
	{"PCT_5G", t::integer, "5 GHz threshold in percent, 0 to 100"},
	{"PCT_6G", t::integer, "6 GHz threshold in percent, 0 to 100"},
};
const arg_def steering_arg[] = {{"STATE", t::choice, "on or off", 0, 0, on_off}};
const arg_def channel_args[] = {
	{"DEVICE", t::text, "the device: its name, AL MAC address or \"self\""},
	{"BAND", t::text, "the radio: 2g, 5g or 6g"},
	{"CHANNEL", t::integer, "the channel number, e.g. 36"},
	{"OPCLASS", t::integer, "the operating class, e.g. 128 (80 MHz at 5 GHz)"},
};
const arg_def txpower_args[] = {
	{"DEVICE", t::text, "the device: its name, AL MAC address or \"self\""},
	{"BAND", t::text, "the radio: 2g, 5g or 6g"},
	{"PERCENT", t::integer, "transmit power in percent of the maximum, 1 to 100"},
};
const arg_def preferred_arg[] = {{"CHANNEL", t::integer, "the preferred channel; 0 for none"}};
const arg_def de_stats_arg[] = {{"SCOPE", t::text, "what to collect, passed on as it is, e.g. all"}};
const arg_def band_arg[] = {{"BAND", t::text, "the band to scan or plan: 2g, 5g or 6g"}};
const arg_def priority_args[] = {
	{"FIRST", t::integer, "backhaul priority 0 to 3 (0 highest)", 0, 3},
	{"SECOND", t::integer, "backhaul priority 0 to 3", 0, 3},
	{"THIRD", t::integer, "backhaul priority 0 to 3; optional", 0, 3, nullptr, true},
};
const arg_def scan_args[] = {{"PARAM", t::words, "the scan's parameters, e.g. the band and channels: 5g 36 52"}};
const arg_def scan_result_arg[] = {{"BAND", t::text, "the band of the scan that was requested, e.g. 5g"}};
const arg_def onboard_arg[] = {{"MODE", t::choice, "wps (push button) or eth (Ethernet backhaul)", 0, 0,
				 onboard_modes}};
const arg_def send_data_args[] = {
	{"DEST", t::text, "the first header field: the destination, e.g. an AL MAC address"},
	{"TYPE", t::text, "the second header field: the message type"},
};
const arg_def raw_arg[] = {{"TEXT", t::line, "the command text, sent as it is"}};
const char *const rpcd_modes[] = {"list", "call", nullptr};
const arg_def rpcd_args[] = {
	{"MODE", t::choice, "list (the methods and their arguments) or call", 0, 0, rpcd_modes},
	{"METHOD", t::text, "the method to call", 0, 0, nullptr, true},
};
const arg_def event_args[] = {{"EVENT", t::words, "event names, or prefixes ending in *; optional", 0, 0,
				nullptr, true}};
const arg_def wait_args[] = {{"EVENT", t::words, "event names, or prefixes ending in *"}};

// The daemon writes a dump file with its own rights, wherever it is named.
constexpr option_def dump_path_option = {
	"path", 0, "FILE",
	"dump file for the daemon to write, with its own rights, and keep (at most 29 characters once absolute)",
	t::text, nullptr, true};
const char *const topology_formats[] = {"table", "dot", "netjson", "svg", nullptr};
const option_def dump_options[] = {dump_path_option};
const option_def topology_options[] = {
	dump_path_option,
	{"raw", 0, nullptr, "show the report as the daemon wrote it (escaped on a terminal)"},
	{"format", 0, "FORMAT", "table (default), dot (Graphviz), netjson (a NetJSON NetworkGraph) or svg (through dot)",
	 t::choice, topology_formats},
	{"clients", 0, nullptr, "with dot, netjson or svg: the clients too"},
};
const option_def send_data_options[] = {
	{"hex", 0, "HEX", "the payload as hex digit pairs", t::line},
	{"file", 0, "FILE", "the payload, read from a file", t::text, nullptr, true},
};
const option_def raw_options[] = {
	{"capacity", 0, "BYTES", "bytes of the answer to keep, 1 to 65536 (default 4096)"},
};
const option_def monitor_options[] = {
	{"count", 'n', "N", "stop after N events"},
	{"exec", 0, "PROGRAM", "run PROGRAM NAME FIELD... for each event, one at a time", t::line},
	{"probe-interval", 0, "SECONDS", "probe the daemon after this much silence (default 5)"},
	{"no-reconnect", 0, nullptr, "exit 3 when the daemon goes away, instead of waiting for it"},
};
const option_def wait_options[] = {
	{"timeout", 0, "SECONDS", "exit 4 when none came in this time (default: the global --timeout)"},
};
const option_def capture_options[] = {
	{"listen", 0, "SOCKET", "the socket clients are to send to (a path, or @abstract:NAME)"},
	{"daemon", 0, "SOCKET", "the daemon's socket (default: the global -p)"},
	{"write", 'w', "FILE", "write pcapng to FILE (- for standard output) instead of printing lines"},
	{"count", 'n', "N", "stop after N datagrams"},
	{"duration", 0, "SECONDS", "stop after this long"},
	{"redact", 0, "WORDS", "record the arguments of these commands (comma-separated) as [redacted]"},
};
const option_def clean_options[] = {
	{"dry-run", 0, nullptr, "only say what would be removed"},
	{"dir", 0, "DIR", "the directory to sweep (default /tmp, where the library makes them)"},
};

#define ARGS(a) a, static_cast<int>(sizeof a / sizeof a[0])
#define NO_ARGS nullptr, 0
#define OPTIONS(o) o, static_cast<int>(sizeof o / sizeof o[0])
#define NO_OPTIONS nullptr, 0

// Group titles for the rows of the table. The rows of one group use the same constant and stand
// next to each other, so a new command belongs beside its group and not at the end.
constexpr char overview[] = "Overview and events";
constexpr char queries[] = "Queries";
constexpr char reports[] = "Reports";
constexpr char settings[] = "Settings";
constexpr char actions[] = "Actions";
constexpr char local[] = "On this device, without the daemon";
constexpr char any[] = "Any command";

const subcommand table[] = {
	{"status", overview, "role, connection, backhaul, clients and topology at a glance", NO_ARGS, NO_OPTIONS,
	 run_status, nullptr, false},
	{"monitor", overview, "print the daemon's events until Ctrl-C (ATTACH, DETACH)", ARGS(event_args),
	 OPTIONS(monitor_options), run_monitor, nullptr, false, true},
	{"wait", overview, "wait for the first of the named events and show it (ATTACH, DETACH)", ARGS(wait_args),
	 OPTIONS(wait_options), run_wait, nullptr, false, true},

	{"role", queries, "the daemon's Multi-AP role (GET role)", NO_ARGS, NO_OPTIONS, run_role, &rows::role,
	 false},
	{"conn-status", queries, "whether the device is connected, and how many agents are (CONN_STATUS)",
	 NO_ARGS, NO_OPTIONS, run_conn_status, &rows::conn_status, false},
	{"bh-status", queries, "the backhaul connection status (BH_CONN_STATUS)", NO_ARGS, NO_OPTIONS,
	 run_bh_status, &rows::bh_conn_status, false},
	{"bh-type", queries, "the backhaul connection type (BH_CONN_TYPE)", NO_ARGS, NO_OPTIONS, run_bh_type,
	 &rows::bh_conn_type, false},
	{"clients", queries, "the associated clients (get_client_DB)", NO_ARGS, NO_OPTIONS, run_clients,
	 &rows::client_db, false},
	{"bh-ap", queries, "the backhaul AP interfaces (GET_BH_if_AP)", NO_ARGS, NO_OPTIONS, run_interfaces,
	 &rows::bh_ap, false},
	{"fh-ap", queries, "the fronthaul AP interfaces (GET_FH_if_AP)", NO_ARGS, NO_OPTIONS, run_interfaces,
	 &rows::fh_ap, false},

	{"topology", reports, "the mesh: its devices and backhaul links, as a table or a graph (dump_topology_v1)", NO_ARGS,
	 OPTIONS(topology_options), run_dump, &rows::topology_dump, false},
	{"de-dump", reports, "the DE report (get_de_dump)", NO_ARGS, OPTIONS(dump_options), run_dump,
	 &rows::de_dump, false},
	{"ch-score", reports, "the channel-plan score report (get_ch_plan_score_dump)", NO_ARGS,
	 OPTIONS(dump_options), run_dump, &rows::ch_score_dump, false},
	{"ch-scan-stats", reports, "the channel-scan statistics report (get_ch_scan_stats_dump)", NO_ARGS,
	 OPTIONS(dump_options), run_dump, &rows::ch_scan_dump, false},
	{"de-stats", reports, "make the daemon collect its DE statistics (get_de_stats)", ARGS(de_stats_arg),
	 NO_OPTIONS, run_text_row, &rows::de_stats, false},
	{"scan-result", reports, "wait until the off-channel scan has results, and show them (off_ch_scan_result)",
	 ARGS(scan_result_arg), NO_OPTIONS, run_scan_result, &rows::scan_result, false},

	{"rssi-thresh", settings, "set the RSSI steering threshold (SET rssith)", ARGS(rssi_arg), NO_OPTIONS,
	 run_text_row, &rows::rssi_thresh, true},
	{"chutil-thresh", settings, "set the channel-utilisation thresholds (SET CH_Utilth)", ARGS(chutil_args),
	 NO_OPTIONS, run_text_row, &rows::chutil_thresh, true},
	{"steering", settings, "switch client steering on or off (STEER_EN_DIS)", ARGS(steering_arg), NO_OPTIONS,
	 run_steering, &rows::set_steer, true},
	{"channel", settings, "switch a radio's channel (force_ch_switch)", ARGS(channel_args), NO_OPTIONS,
	 run_text_row, &rows::force_ch_switch, true},
	{"txpower", settings, "set a radio's transmit power (set_txpower_percentage)", ARGS(txpower_args),
	 NO_OPTIONS, run_text_row, &rows::txpower, true},
	{"preferred-channel", settings, "set the user's preferred channel (SET user_preferred_channel)",
	 ARGS(preferred_arg), NO_OPTIONS, run_text_row, &rows::preferred_channel, true},
	{"priority", settings, "set two or three backhaul priorities (bh_priority)", ARGS(priority_args),
	 NO_OPTIONS, run_priority, nullptr, true},
	{"bss-role", settings, "set the role of a BSS (set_bss_role)", ARGS(bss_role_args), NO_OPTIONS,
	 run_bss_role, &rows::bss_role, true},
	{"enrollee-bh", settings, "set the enrollee backhaul information (set_enrollee_bh)", ARGS(enrollee_args),
	 NO_OPTIONS, run_enrollee_bh, &rows::enrollee_bh, true},

	{"steer", actions, "steer a client to a fronthaul BSS (MANDATE_STEER)", ARGS(sta_target), NO_OPTIONS,
	 run_text_row, &rows::mandate_steer, true},
	{"bh-steer", actions, "steer an agent's backhaul to a backhaul BSS (BHSTEER)", ARGS(agent_bssid),
	 NO_OPTIONS, run_text_row, &rows::bh_steer, true},
	{"ap-bh-steer", actions, "the same by AP selection (ap_selection_bh_steer)", ARGS(agent_bssid), NO_OPTIONS,
	 run_text_row, &rows::ap_bh_steer, true},
	{"select-best-ap", actions, "move this agent's backhaul to the best AP (SELECT BEST AP)", NO_ARGS,
	 NO_OPTIONS, run_text_row, &rows::select_best_ap, true},
	{"wps", actions, "start a WPS push-button run on an interface (trigger_wps)", ARGS(ifname_arg), NO_OPTIONS,
	 run_text_row, &rows::map_wps, true},
	{"config-renew", actions, "renew the configuration (CONFIG_RENEW)", NO_ARGS, NO_OPTIONS, run_text_row,
	 &rows::config_renew, true},
	{"renew", actions, "ask the daemon to renew (renew)", NO_ARGS, NO_OPTIONS, run_text_row, &rows::renew,
	 true},
	{"dhcp-ctl", actions, "DHCP control (dhcp_ctl)", NO_ARGS, NO_OPTIONS, run_text_row, &rows::dhcp_ctl, true},
	{"read-bh-config", actions, "re-read the backhaul configuration (read_bh_config)", NO_ARGS, NO_OPTIONS,
	 run_text_row, &rows::read_bh_config, true},
	{"ch-scan", actions, "start a channel scan (CH_SCAN)", ARGS(band_arg), NO_OPTIONS, run_text_row,
	 &rows::ch_scan, true},
	{"ch-plan", actions, "start channel planning (CH_PLAN_R2)", ARGS(band_arg), NO_OPTIONS, run_text_row,
	 &rows::ch_plan, true},
	{"scan", actions, "request an off-channel scan (off_ch_scan_req)", ARGS(scan_args), NO_OPTIONS, run_scan,
	 &rows::scan_request, true},
	{"scan-noise", actions, "request a noise measurement (get_ch_scan_noise)", ARGS(scan_args), NO_OPTIONS,
	 run_scan, &rows::scan_noise_request, true},
	{"send-data", actions, "hand higher-layer data to the daemon (tx_higher_layer_data)",
	 ARGS(send_data_args), OPTIONS(send_data_options), run_send_data, &rows::higher_layer, true},

	{"bh-reset", local, "reset the backhaul to defaults (kelbctrl ux0 map reset_default)", NO_ARGS,
	 NO_OPTIONS, run_bh_reset, nullptr, true},
	{"onboard", local, "start onboarding through kelbctrl", ARGS(onboard_arg), NO_OPTIONS, run_onboard,
	 nullptr, true},
	{"clean-sockets", local, "remove the client socket files in /tmp that nobody serves any more", NO_ARGS,
	 OPTIONS(clean_options), run_clean_sockets, nullptr, true, true},

	{"raw", any, "send any command text and show the answer", ARGS(raw_arg), OPTIONS(raw_options), run_raw,
	 nullptr, true, true},
	{"capture", any, "relay clients to the daemon and record every datagram both ways, until Ctrl-C",
	 NO_ARGS, OPTIONS(capture_options), run_capture, nullptr, true, true},
	{"rpcd", any, "speak rpcd's plugin protocol: list the methods, or call one with JSON arguments on stdin",
	 ARGS(rpcd_args), NO_OPTIONS, run_rpcd, nullptr, false, true},
};

} // namespace

// Writes through count without a check, so it must not be null. The rows are static: the pointer
// stays good until the program ends and is not the caller's to free.
const subcommand *commands(int *count)
{
	*count = static_cast<int>(sizeof table / sizeof table[0]);
	return table;
}

// Compares whole names, case included: "channel" is found, "chan" and "Channel" are not. name must
// not be null, as strcmp reads it. The result points into the same table that commands() returns,
// so it can be compared with those rows by address.
const subcommand *find_command(const char *name)
{
	for (const subcommand &c : table)
		if (strcmp(c.name, name) == 0)
			return &c;
	// No row has an empty name, so "" ends here too, like any unknown word; callers have to check
	// before using the result.
	return nullptr;
}

} // namespace vornctl
