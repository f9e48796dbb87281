// SPDX-License-Identifier: MIT
// The subcommand table: one row per subcommand, from which the parser,
// --help, COMMAND --help and --list-commands all come.
#include "handlers/handlers.h"
#include "table/help.h"

#include <string.h>

namespace vornctl {

namespace {

namespace rows = vorn::commands;
using t = arg_type;

constexpr long byte_max = 255;

const char *const on_off[] = {"on", "off", nullptr};
const char *const onboard_modes[] = {"wps", "eth", nullptr};

const arg_def sta_target[] = {
	{"STA", t::mac, "the client's MAC address"},
	{"TARGET", t::mac, "the BSSID of the fronthaul BSS to steer it to"},
};
const arg_def agent_bssid[] = {
	{"AGENT", t::device, "the agent: its name or AL MAC address"},
	{"BSSID", t::mac, "the backhaul BSS it is to join"},
};
const arg_def bss_role_args[] = {
	{"BSSID", t::mac, "the BSS"},
	{"ROLE", t::integer, "role bits: 1 fronthaul, 2 backhaul, 3 both, 0 none", 0, byte_max},
};
const arg_def enrollee_args[] = {
	{"INFO", t::text, "the enrollee's backhaul information, e.g. its interface"},
	{"VALUE", t::integer, "a byte, sent as two hex digits", 0, byte_max},
};
const arg_def ifname_arg[] = {{"IFNAME", t::text, "the interface to run push-button WPS on"}};
const arg_def rssi_arg[] = {{"DBM", t::integer, "the RSSI threshold in dBm; the daemon takes -128 to 0"}};
const arg_def chutil_args[] = {
	{"PCT_2G", t::integer, "2.4 GHz channel-utilisation threshold in percent; the daemon takes 0 to 100"},
	{"PCT_5G", t::integer, "5 GHz threshold in percent; the daemon takes 0 to 100"},
	{"PCT_6G", t::integer, "6 GHz threshold in percent; the daemon takes 0 to 100"},
};
const arg_def steering_arg[] = {{"STATE", t::choice, "on or off", 0, 0, on_off}};
const arg_def channel_args[] = {
	{"DEVICE", t::device, "the device: its name, AL MAC address or \"self\""},
	{.name = "BAND", .type = t::text, .help = "the radio: 2g, 5g or 6g", .offers = offer::bands},
	{"CHANNEL", t::integer, "the channel number, e.g. 36"},
	{"OPCLASS", t::integer, "the operating class, e.g. 128 (80 MHz at 5 GHz)"},
};
const arg_def txpower_args[] = {
	{"DEVICE", t::device, "the device: its name, AL MAC address or \"self\""},
	{.name = "BAND", .type = t::text, .help = "the radio: 2g, 5g or 6g", .offers = offer::bands},
	{"PERCENT", t::integer, "transmit power in percent of the maximum; the daemon takes 1 to 100"},
};
const arg_def preferred_arg[] = {{"CHANNEL", t::integer, "the preferred channel; 0 for none"}};
const arg_def de_stats_arg[] = {{"SCOPE", t::text, "what to collect, passed on as it is, e.g. all"}};
const arg_def band_arg[] = {
	{.name = "BAND", .type = t::text, .help = "the band to scan or plan: 2g, 5g or 6g", .offers = offer::bands},
};
const arg_def priority_args[] = {
	{"FIRST", t::integer, "a backhaul priority (0 highest)", 0, 3},
	{"SECOND", t::integer, "a backhaul priority", 0, 3},
	{"THIRD", t::integer, "a backhaul priority; optional", 0, 3, nullptr, true},
};
const arg_def scan_args[] = {{"PARAM", t::words, "the scan's parameters, e.g. the band and channels: 5g 36 52"}};
const arg_def scan_result_arg[] = {
	{.name = "BAND", .type = t::text, .help = "the band of the scan that was requested, e.g. 5g",
	 .offers = offer::bands},
};
const arg_def onboard_arg[] = {{"MODE", t::choice, "wps (push button) or eth (Ethernet backhaul)", 0, 0,
				 onboard_modes}};
const arg_def send_data_args[] = {
	{"DEST", t::text, "the first header field: the destination, e.g. an AL MAC address"},
	{"TYPE", t::text, "the second header field: the message type"},
};
const arg_def raw_arg[] = {{"TEXT", t::line, "the command text, sent as it is: one datagram, at most " VORNCTL_NUMBER(VORN_ASYNC_MAX_COMMAND) " bytes"}};
const char *const rpcd_modes[] = {"list", "call", nullptr};
const arg_def rpcd_args[] = {
	{"MODE", t::choice, "list (the methods and their arguments) or call", 0, 0, rpcd_modes},
	{.name = "METHOD", .type = t::text, .help = "the method to call", .optional = true,
	 .judged = "[checked here: a method's name]", .offers = offer::methods},
};
const arg_def help_args[] = {{.name = "COMMAND", .type = t::text,
			       .help = "the command to describe, or values (the status codes); optional", .optional = true,
			       .judged = "[checked here: a command's name, or values]", .offers = offer::commands}};
const char *const completion_modes[] = {"bash", "devices", nullptr};
const arg_def completion_args[] = {
	{"WHAT", t::choice, "bash (the script) or devices (the names the daemon reports, for the script)", 0, 0,
	 completion_modes},
};
constexpr char events_matched[] = "[checked here: vornctl matches the events to them]";
const arg_def event_args[] = {{.name = "EVENT", .type = t::words, .help = "event names, or prefixes ending in *; optional",
			       .optional = true, .judged = events_matched, .offers = offer::events}};
const arg_def wait_args[] = {{.name = "EVENT", .type = t::words, .help = "event names, or prefixes ending in *",
			      .judged = events_matched, .offers = offer::events}};

constexpr long day_sec = 86400;

// The daemon writes a dump file with its own rights, wherever it is named.
constexpr option_def dump_path_option = {
	.name = "path",
	.value = {.name = "FILE", .type = t::text,
		  .help = "dump file for the daemon to write, with its own rights, and keep",
		  .judged = "[checked here: one word of at most 29 characters once absolute]"},
	.operator_only = true,
};
const char *const topology_formats[] = {"table", "dot", "netjson", "svg", nullptr};
const char *const graph_formats[] = {"dot", "netjson", "svg", nullptr};
const option_def dump_options[] = {dump_path_option};
const option_def topology_options[] = {
	dump_path_option,
	{.name = "raw",
	 .value = {nullptr, t::flag, "show the report as the daemon wrote it (escaped on a terminal)"},
	 .excludes = "format"},
	{.name = "format",
	 .value = {"FORMAT", t::choice, "table (default), dot (Graphviz), netjson (a NetJSON NetworkGraph) or svg (through dot)",
		   0, 0, topology_formats}},
	{.name = "clients",
	 .value = {nullptr, t::flag, "with dot, netjson or svg: the clients too"},
	 .needs = "format",
	 .needs_one_of = graph_formats},
};
const option_def dataelements_options[] = {
	{.name = "device", .value = {"AL_MAC", t::mac, "the device alone: its AL MAC address"}},
	{.name = "bss",
	 .value = {"BSSID", t::mac, "the BSS alone, with its clients, on its radio and device (with --device: of that device)"}},
};
const option_def send_data_options[] = {
	{.name = "hex", .value = {"HEX", t::hex, "the payload as hex digit pairs"}},
	{.name = "file", .value = {"FILE", t::path, "the payload, read from a file"}, .operator_only = true},
};
const option_def raw_options[] = {
	{.name = "capacity",
	 .value = {"BYTES", t::integer, "bytes of the answer to keep (default 4096)", 1, VORN_ASYNC_MAX_REPLY, nullptr, false, "bytes"}},
};
const char *const monitor_formats[] = {"lines", "dataelements", nullptr};
const option_def monitor_options[] = {
	{.name = "count",
	 .short_name = 'n',
	 .value = {"N", t::integer, "stop after N events (with --format dataelements: N notifications)", 1, 1000000000}},
	{.name = "exec",
	 .value = {"PROGRAM", t::program,
		   "run PROGRAM NAME FIELD... for each event shown (with --format dataelements: each that stands for a "
		   "notification), one at a time"}},
	{.name = "format",
	 .value = {"FORMAT", t::choice,
		   "lines (default: the events as they come) or dataelements (the standard data model's notifications, "
		   "one JSON object a line; the events that stand for none skipped and counted)",
		   0, 0, monitor_formats}},
	{.name = "probe-interval",
	 .value = {"SECONDS", t::integer, "no effect, kept for old scripts: the daemon is checked every second", 1,
		   day_sec, nullptr, false, "seconds"}},
	{.name = "no-reconnect",
	 .value = {nullptr, t::flag, "exit 3 when the daemon goes away, instead of waiting for it"}},
};
const option_def wait_options[] = {
	{.name = "timeout",
	 .value = {"SECONDS", t::integer, "exit 4 when none came in this time (default: the global --timeout)", 1,
		   day_sec, nullptr, false, "seconds"}},
};
const option_def capture_options[] = {
	{.name = "listen",
	 .value = {"SOCKET", t::path,
		   "the socket clients are to send to (a path, or @abstract:NAME with --listen-any-user); it must not "
		   "exist"}},
	{.name = "listen-any-user",
	 .value = {nullptr, t::flag,
		   "allow an abstract --listen, which any local user can send to (reaching the daemon as you)"}},
	{.name = "daemon", .value = {"SOCKET", t::path, "the daemon's socket (default: the global -p)"}},
	{.name = "write",
	 .short_name = 'w',
	 .value = {"FILE", t::path,
		   "write pcapng to a new FILE (mode 0600), or - for standard output (not a terminal), instead of lines"}},
	{.name = "count", .short_name = 'n', .value = {"N", t::integer, "stop after N datagrams", 1, 1000000000}},
	{.name = "duration",
	 .value = {"SECONDS", t::integer, "stop after this long (default: the global --timeout, else never)", 1,
		   366 * day_sec, nullptr, false, "seconds"}},
	{.name = "redact",
	 .value = {.name = "WORDS", .type = t::text,
		   .help = "record the arguments of these commands (comma-separated) as [redacted]",
		   .judged = "[checked here: vornctl matches them to the first word of each command it relays; "
			     "the daemon never sees them]"}},
};
const option_def clean_options[] = {
	{.name = "dry-run", .value = {nullptr, t::flag, "only say what would be removed"}},
	{.name = "dir", .value = {"DIR", t::path, "the directory to sweep (default /tmp, where the library makes them)"}},
};

template <typename T, int n> constexpr int count_of(const T (&)[n])
{
	return n;
}
#define ARGS(a) .args = a, .arg_count = count_of(a)
#define OPTIONS(o) .options = o, .option_count = count_of(o)

constexpr char overview[] = "Overview and events";
constexpr char queries[] = "Queries";
constexpr char reports[] = "Reports";
constexpr char settings[] = "Settings";
constexpr char actions[] = "Actions";
constexpr char local[] = "On this device, without the daemon";
constexpr char any[] = "Any command";

const subcommand table[] = {
	{.name = "status", .group = overview,
	 .summary = "role, connection, backhaul, clients and topology at a glance", .run = run_status,
	 .daemon = true},
	{.name = "monitor", .group = overview,
	 .summary = "print the daemon's events until Ctrl-C (ATTACH, DETACH)", ARGS(event_args),
	 OPTIONS(monitor_options), .run = run_monitor, .daemon = true, .event_socket = true,
	 .not_a_method = true},
	{.name = "wait", .group = overview,
	 .summary = "wait for the first of the named events and show it (ATTACH, DETACH)", ARGS(wait_args),
	 OPTIONS(wait_options), .run = run_wait, .daemon = true, .event_socket = true, .not_a_method = true},

	{.name = "role", .group = queries, .summary = "the daemon's Multi-AP role (GET role)",
	 .run = run_role, .row = &rows::role, .daemon = true},
	{.name = "conn-status", .group = queries,
	 .summary = "whether the device is connected, and how many agents are (CONN_STATUS)",
	 .run = run_conn_status, .row = &rows::conn_status, .daemon = true},
	{.name = "bh-status", .group = queries, .summary = "the backhaul connection status (BH_CONN_STATUS)",
	 .run = run_bh_status, .row = &rows::bh_conn_status, .daemon = true},
	{.name = "bh-type", .group = queries, .summary = "the backhaul connection type (BH_CONN_TYPE)",
	 .run = run_bh_type, .row = &rows::bh_conn_type, .daemon = true},
	{.name = "clients", .group = queries, .summary = "the associated clients (get_client_DB)",
	 .run = run_clients, .row = &rows::client_db, .daemon = true},
	{.name = "bh-ap", .group = queries, .summary = "the backhaul AP interfaces (GET_BH_if_AP)",
	 .run = run_interfaces, .row = &rows::bh_ap, .daemon = true},
	{.name = "fh-ap", .group = queries, .summary = "the fronthaul AP interfaces (GET_FH_if_AP)",
	 .run = run_interfaces, .row = &rows::fh_ap, .daemon = true},

	{.name = "topology", .group = reports,
	 .summary = "the mesh: its devices and backhaul links, as a table or a graph (dump_topology_v1)",
	 OPTIONS(topology_options), .run = run_topology, .row = &rows::topology_dump, .daemon = true},
	{.name = "de-dump", .group = reports, .summary = "the DE report (get_de_dump)", OPTIONS(dump_options),
	 .run = run_dump, .row = &rows::de_dump, .daemon = true},
	{.name = "dataelements", .group = reports,
	 .summary = "the mesh in the standard data model: one JSON document (get_de_dump, dump_topology_v1)",
	 OPTIONS(dataelements_options), .run = run_dataelements, .daemon = true,
	 .not_a_method = true}, // the bridge's method pages it, to stay within rpcd's answer size
	{.name = "ch-score", .group = reports,
	 .summary = "the channel-plan score report (get_ch_plan_score_dump)", OPTIONS(dump_options),
	 .run = run_dump, .row = &rows::ch_score_dump, .daemon = true},
	{.name = "ch-scan-stats", .group = reports,
	 .summary = "the channel-scan statistics report (get_ch_scan_stats_dump)", OPTIONS(dump_options),
	 .run = run_dump, .row = &rows::ch_scan_dump, .daemon = true},
	{.name = "de-stats", .group = reports,
	 .summary = "make the daemon collect its DE statistics (get_de_stats)", ARGS(de_stats_arg),
	 .run = run_text_row, .row = &rows::de_stats, .daemon = true},
	{.name = "scan-result", .group = reports,
	 .summary = "wait until the off-channel scan has results, and show them (off_ch_scan_result)",
	 ARGS(scan_result_arg), .run = run_scan_result, .row = &rows::scan_result, .daemon = true},

	{.name = "rssi-thresh", .group = settings, .summary = "set the RSSI steering threshold (SET rssith)",
	 ARGS(rssi_arg), .run = run_text_row, .row = &rows::rssi_thresh, .daemon = true,
	 .changes_state = true},
	{.name = "chutil-thresh", .group = settings,
	 .summary = "set the channel-utilisation thresholds (SET CH_Utilth)", ARGS(chutil_args),
	 .run = run_text_row, .row = &rows::chutil_thresh, .daemon = true, .changes_state = true},
	{.name = "steering", .group = settings, .summary = "switch client steering on or off (STEER_EN_DIS)",
	 ARGS(steering_arg), .run = run_steering, .row = &rows::set_steer, .daemon = true,
	 .changes_state = true},
	{.name = "channel", .group = settings, .summary = "switch a radio's channel (force_ch_switch)",
	 ARGS(channel_args), .run = run_text_row, .row = &rows::force_ch_switch, .daemon = true,
	 .changes_state = true},
	{.name = "txpower", .group = settings,
	 .summary = "set a radio's transmit power (set_txpower_percentage)", ARGS(txpower_args),
	 .run = run_text_row, .row = &rows::txpower, .daemon = true, .changes_state = true},
	{.name = "preferred-channel", .group = settings,
	 .summary = "set the user's preferred channel (SET user_preferred_channel)", ARGS(preferred_arg),
	 .run = run_text_row, .row = &rows::preferred_channel, .daemon = true, .changes_state = true},
	{.name = "priority", .group = settings,
	 .summary = "set two or three backhaul priorities (bh_priority)", ARGS(priority_args),
	 .run = run_priority, .daemon = true, .changes_state = true},
	{.name = "bss-role", .group = settings, .summary = "set the role of a BSS (set_bss_role)",
	 ARGS(bss_role_args), .run = run_bss_role, .row = &rows::bss_role, .daemon = true,
	 .changes_state = true},
	{.name = "enrollee-bh", .group = settings,
	 .summary = "set the enrollee backhaul information (set_enrollee_bh)", ARGS(enrollee_args),
	 .run = run_enrollee_bh, .row = &rows::enrollee_bh, .daemon = true, .changes_state = true},

	{.name = "steer", .group = actions, .summary = "steer a client to a fronthaul BSS (MANDATE_STEER)",
	 ARGS(sta_target), .run = run_text_row, .row = &rows::mandate_steer, .daemon = true,
	 .changes_state = true},
	{.name = "bh-steer", .group = actions,
	 .summary = "steer an agent's backhaul to a backhaul BSS (BHSTEER)", ARGS(agent_bssid),
	 .run = run_text_row, .row = &rows::bh_steer, .daemon = true, .changes_state = true},
	{.name = "ap-bh-steer", .group = actions,
	 .summary = "the same by AP selection (ap_selection_bh_steer)", ARGS(agent_bssid),
	 .run = run_text_row, .row = &rows::ap_bh_steer, .daemon = true, .changes_state = true},
	{.name = "select-best-ap", .group = actions,
	 .summary = "move this agent's backhaul to the best AP (SELECT BEST AP)", .run = run_text_row,
	 .row = &rows::select_best_ap, .daemon = true, .changes_state = true},
	{.name = "wps", .group = actions,
	 .summary = "start a WPS push-button run on an interface (trigger_wps)", ARGS(ifname_arg),
	 .run = run_text_row, .row = &rows::map_wps, .daemon = true, .changes_state = true},
	{.name = "config-renew", .group = actions, .summary = "renew the configuration (CONFIG_RENEW)",
	 .run = run_text_row, .row = &rows::config_renew, .daemon = true, .changes_state = true},
	{.name = "renew", .group = actions, .summary = "ask the daemon to renew (renew)", .run = run_text_row,
	 .row = &rows::renew, .daemon = true, .changes_state = true},
	{.name = "dhcp-ctl", .group = actions, .summary = "DHCP control (dhcp_ctl)", .run = run_text_row,
	 .row = &rows::dhcp_ctl, .daemon = true, .changes_state = true},
	{.name = "read-bh-config", .group = actions,
	 .summary = "re-read the backhaul configuration (read_bh_config)", .run = run_text_row,
	 .row = &rows::read_bh_config, .daemon = true, .changes_state = true},
	{.name = "ch-scan", .group = actions, .summary = "start a channel scan (CH_SCAN)", ARGS(band_arg),
	 .run = run_text_row, .row = &rows::ch_scan, .daemon = true, .changes_state = true},
	{.name = "ch-plan", .group = actions, .summary = "start channel planning (CH_PLAN_R2)",
	 ARGS(band_arg), .run = run_text_row, .row = &rows::ch_plan, .daemon = true, .changes_state = true},
	{.name = "scan", .group = actions, .summary = "request an off-channel scan (off_ch_scan_req)",
	 ARGS(scan_args), .run = run_scan, .row = &rows::scan_request, .daemon = true, .changes_state = true},
	{.name = "scan-noise", .group = actions, .summary = "request a noise measurement (get_ch_scan_noise)",
	 ARGS(scan_args), .run = run_scan, .row = &rows::scan_noise_request, .daemon = true,
	 .changes_state = true},
	{.name = "send-data", .group = actions,
	 .summary = "hand higher-layer data to the daemon (tx_higher_layer_data)", ARGS(send_data_args),
	 OPTIONS(send_data_options), .run = run_send_data, .row = &rows::higher_layer, .daemon = true,
	 .changes_state = true},

	{.name = "bh-reset", .group = local,
	 .summary = "reset the backhaul to defaults (kelbctrl ux0 map reset_default)", .run = run_bh_reset,
	 .changes_state = true},
	{.name = "onboard", .group = local, .summary = "start onboarding through kelbctrl", ARGS(onboard_arg),
	 .run = run_onboard, .changes_state = true},
	{.name = "clean-sockets", .group = local,
	 .summary = "remove the client socket files in /tmp that nobody serves any more",
	 OPTIONS(clean_options), .run = run_clean_sockets, .changes_state = true, .not_a_method = true},

	{.name = "raw", .group = any, .summary = "send any command text and show the answer", ARGS(raw_arg),
	 OPTIONS(raw_options), .run = run_raw, .daemon = true, .changes_state = true, .not_a_method = true},
	{.name = "capture", .group = any,
	 .summary = "relay clients to the daemon and record every datagram both ways, until Ctrl-C",
	 OPTIONS(capture_options), .run = run_capture, .daemon = true, .changes_state = true, .not_a_method = true},
	{.name = "help", .group = any, .summary = "this list, or one command's usage, arguments and options",
	 ARGS(help_args), .run = run_help, .not_a_method = true},
	{.name = "completion", .group = any,
	 .summary = "the bash completion script, made from this table (install it as bash-completion's vornctl)",
	 ARGS(completion_args), .run = run_completion, .daemon = true, .not_a_method = true},
	{.name = "rpcd", .group = any,
	 .summary = "speak rpcd's plugin protocol: list the methods, or call one with JSON arguments on stdin",
	 ARGS(rpcd_args), .run = run_rpcd, .daemon = true, .bridge = true, .not_a_method = true},
};

} // namespace

const subcommand *commands(int *count)
{
	*count = static_cast<int>(sizeof table / sizeof table[0]);
	return table;
}

const subcommand *find_command(const char *name)
{
	for (const subcommand &c : table)
		if (strcmp(c.name, name) == 0)
			return &c;
	return nullptr;
}

} // namespace vornctl
