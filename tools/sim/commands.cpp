// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "reports.h"

namespace vorn_sim {

namespace {

// The words of a command after its command word, split at blanks.
struct words {
	// Words past this many are not stored, only flagged, so a handler that compares n alone sees 8
	// for any longer command.
	static constexpr std::size_t max = 8;
	std::array<std::string_view, max> w;
	std::size_t n = 0;
	bool too_many = false;
	std::string_view rest; // everything after the command word and its blank

	// The words are views into the command's own bytes, so whatever must outlive the command is
	// copied into a std::string. A word that was not given reads as an empty view.
	std::string_view operator[](std::size_t i) const { return w[i]; }
};

// Runs of blanks yield no empty words: "a  b" gives two. Handlers for which blanks matter read
// rest instead.
words split(std::string_view rest)
{
	words out;
	out.rest = rest;
	std::size_t pos = 0;
	while (pos < rest.size()) {
		if (rest[pos] == ' ') {
			++pos;
			continue;
		}
		const std::size_t end = std::min(rest.find(' ', pos), rest.size());
		if (out.n == words::max) {
			out.too_many = true;
			break;
		}
		out.w[out.n++] = rest.substr(pos, end - pos);
		pos = end;
	}
	return out;
}

struct context {
	const options &opts;
	mesh_state &mesh;
	event_sink &events;
	const words &args;
	answer &a;
};

using handler_fn = void (*)(context &);

// Writes the FAIL answer itself, so a caller only has to return when this is false.
bool want_args(context &c, std::size_t n)
{
	if (c.args.n == n && !c.args.too_many)
		return true;
	c.a.fail("expects " + std::to_string(n) + " argument" + (n == 1 ? "" : "s"));
	return false;
}

void done(context &c, const std::string &err)
{
	if (err.empty())
		c.a.ok();
	else
		c.a.fail(err);
}

// The note is filled in by the mesh operation and used only on success; on failure the answer
// carries err and no event is raised.
void event_if_done(context &c, const std::string &err, const char *name, const std::string &note)
{
	if (err.empty())
		c.events.event(std::string("<3>") + name + " " + note);
	done(c, err);
}

// --- acknowledged commands ---

void set_enrollee_bh(context &c)
{
	if (!want_args(c, 2))
		return;
	unsigned v = 0;
	const std::string_view hex = c.args[1];
	auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
	// from_chars stops at the first character that is no hex digit and still reports success: "7g"
	// gives 7 with end one character in. Checking both the size and end refuses it.
	if (hex.size() != 2 || ec != std::errc() || end != hex.data() + 2)
		return c.a.fail("value must be two hex digits");
	c.mesh.settings.enrollee_bh = std::string(c.args[0]);
	c.mesh.settings.enrollee_value = static_cast<std::uint8_t>(v);
	c.a.ok();
}

void set_bss_role_cmd(context &c)
{
	if (!want_args(c, 2))
		return;
	const std::string err = set_bss_role(c.mesh, c.args[0], c.args[1]);
	event_if_done(c, err, "BSS-ROLE", std::string(c.args[0]) + " " + std::string(c.args[1]));
}

void trigger_wps(context &c)
{
	if (!want_args(c, 2))
		return;
	if (c.args[1] != "PBC")
		return c.a.fail("only PBC is supported");
	for (const bss &b : c.mesh.self_device().bsses)
		if (b.ifname == c.args[0])
			return event_if_done(c, "", "WPS-PBC-ACTIVE", b.ifname);
	c.a.fail("unknown interface");
}

void backhaul_steer(context &c)
{
	if (!want_args(c, 2))
		return;
	std::string note;
	const std::string err = steer_backhaul(c.mesh, c.args[0], c.args[1], note);
	event_if_done(c, err, "BH-STEERED", note);
}

// --- status commands ---

void select_best(context &c)
{
	// Compared with the raw text, so "BEST  AP" with two blanks is refused.
	if (c.args.rest != "BEST AP")
		return c.a.fail("unknown command");
	std::string note;
	const std::string err = select_best_backhaul(c.mesh, note);
	event_if_done(c, err, "BH-STEERED", note);
}

// "<setting> expects N values, got M" when the count is wrong.
bool value_count(context &c, const char *setting, std::size_t n, const char *what)
{
	// args.n counts the setting's name too: "SET rssith -70" has two words and one value. The name
	// has already matched by now, so n is at least 1 and the subtraction below cannot wrap.
	if (c.args.n == n + 1)
		return true;
	c.a.fail(std::string(setting) + " expects " + what + ", got " + std::to_string(c.args.n - 1) + " value" +
		 (c.args.n == 2 ? "" : "s"));
	return false;
}

// "<setting>: [the <band> threshold ]<value> is not <range>".
void bad_value(context &c, const char *setting, const char *band, std::string_view value, const char *range)
{
	// An empty band leaves out the threshold wording, for settings that have a single value.
	const std::string which = *band != '\0' ? std::string("the ") + band + " threshold " : "";
	c.a.fail(std::string(setting) + ": " + which + std::string(value) + " is not " + range);
}

void set_rssi(context &c)
{
	if (!value_count(c, "rssith", 1, "one value from -128 to 0"))
		return;
	auto v = parse_int(c.args[1], -128, 0);
	if (!v)
		return bad_value(c, "rssith", "", c.args[1], "a value from -128 to 0");
	c.mesh.settings.rssi_thresh = *v;
	c.a.ok();
}

void set_chutil(context &c)
{
	if (!value_count(c, "CH_Utilth", 3, "three percentages (2g 5g 6g)"))
		return;
	// Collected apart from the settings, so that a bad third value, as in "10 20 101", leaves all
	// three thresholds as they were.
	std::array<int, 3> t{};
	for (std::size_t i = 0; i < 3; ++i) {
		auto v = parse_int(c.args[i + 1], 0, 100);
		if (!v)
			return bad_value(c, "CH_Utilth", band_name(static_cast<band>(i)), c.args[i + 1],
					 "a percentage from 0 to 100");
		t[i] = *v;
	}
	c.mesh.settings.chutil_thresh = t;
	c.a.ok();
}

void set_preferred_channel(context &c)
{
	auto v = parse_int(c.args[1], 0, 233);
	// args[1] was parsed before the count was checked; with a word missing it is an empty view,
	// and the count test refuses the command whatever the parse gave.
	if (c.args.n != 2 || !v)
		return c.a.fail("user_preferred_channel expects a channel");
	c.mesh.settings.preferred_channel = *v;
	c.a.ok();
}

void set_cmd(context &c)
{
	// A bare SET has no first word and ends in "unknown setting".
	const std::string_view what = c.args.n ? c.args[0] : std::string_view();
	if (what == "rssith")
		return set_rssi(c);
	if (what == "CH_Utilth")
		return set_chutil(c);
	if (what == "user_preferred_channel")
		return set_preferred_channel(c);
	c.a.fail("unknown setting");
}

// 802.11 reason codes: the client left; it was moved by a BSS transition.
constexpr int reason_leaving = 8;
constexpr int reason_transition = 12;

std::string join_event(const client &c)
{
	return "<3>STA-ASSOCIATED " + format_mac(c.mac) + " " + format_mac(c.bssid) + " status=0";
}

std::string leave_event(const client &c, int reason)
{
	const client_counters n = counters_of(c);
	const std::pair<const char *, std::uint64_t> fields[] = {{"bytes_sent", n.bytes_sent},
		{"bytes_received", n.bytes_received}, {"packets_sent", n.packets_sent},
		{"packets_received", n.packets_received}, {"errors_sent", n.errors_sent},
		{"errors_received", n.errors_received}, {"retransmissions", n.retransmissions}};
	std::string e = "<3>STA-DISASSOCIATED " + format_mac(c.mac) + " " + format_mac(c.bssid) + " reason=" +
			std::to_string(reason);
	for (const auto &[key, value] : fields)
		e += std::string(" ") + key + "=" + std::to_string(value);
	return e;
}

// A client moving from one BSS to another: it leaves the first and joins the second.
void moved(event_sink &events, const client &before, const client &after, int reason)
{
	events.event(leave_event(before, reason));
	events.event(join_event(after));
}

// The summary comes first, for the readers that know it alone; with
// steer_events the client's leave and join follow.
void mandate_steer(context &c)
{
	if (!want_args(c, 2))
		return;
	std::string note;
	client before;
	const std::string err = steer_client(c.mesh, c.args[0], c.args[1], note, before);
	event_if_done(c, err, "CLIENT-STEERED", note);
	if (err.empty() && c.opts.steer_events)
		moved(c.events, before, *c.mesh.find_client(before.mac), reason_transition);
}

void steer_enable(context &c)
{
	if (!want_args(c, 1))
		return;
	if (c.args[0] != "0" && c.args[0] != "1")
		return c.a.fail("expects 0 or 1");
	c.mesh.settings.steering = c.args[0] == "1";
	c.a.ok();
}

void config_renew(context &c)
{
	// Nothing in the mesh changes here; the event and the OK are the whole effect.
	if (want_args(c, 0))
		event_if_done(c, "", "CONFIG-RENEW", c.mesh.self_device().name);
}

void plain_ok(context &c)
{
	if (want_args(c, 0))
		c.a.ok();
}

void read_bh_config(context &c)
{
	if (!want_args(c, 0))
		return;
	const device &d = c.mesh.self_device();
	// Only a wifi uplink has a parent BSSID to report; the other two answers are fixed text.
	if (d.uplink == link_type::wifi)
		c.a.printf("OK wifi %s\n", format_mac(d.parent_bssid).c_str());
	else
		c.a.put(d.uplink == link_type::ethernet ? "OK ethernet\n" : "OK none\n");
}

void force_ch_switch(context &c)
{
	if (!want_args(c, 4))
		return;
	std::string note;
	const std::string err = switch_channel(c.mesh, c.args[0], c.args[1], c.args[2], c.args[3], note);
	event_if_done(c, err, "CHANNEL-SWITCHED", note);
}

void txpower(context &c)
{
	if (want_args(c, 3))
		done(c, set_txpower(c.mesh, c.args[0], c.args[1], c.args[2]));
}

// --- report triggers ---

void de_stats(context &c)
{
	c.a.put("OK de stats collected\n");
}

// Counts the scan at its start and schedules the done event scan_ms later. The event repeats the
// command's arguments, copied into its text because the command's bytes need not last that long.
// With ch_scan_3 set the answer is a bare OK in place of the longer wording.
void start_scan(context &c, unsigned &counter, const char *done_event, const char *started)
{
	++counter;
	c.events.event_later(c.opts.scan_ms, std::string("<3>") + done_event + " " + std::string(c.args.rest));
	c.a.put(c.opts.ch_scan_3 ? "OK\n" : started);
}

void ch_scan(context &c)
{
	start_scan(c, c.mesh.scan.ch_scans, "CH-SCAN-DONE", "OK scan started\n");
}

void ch_plan(context &c)
{
	start_scan(c, c.mesh.scan.ch_plans, "CH-PLAN-DONE", "OK plan started\n");
}

// --- backhaul priority ---

void bh_priority(context &c)
{
	auto count = c.args.n ? parse_int(c.args[0], 2, 3) : std::nullopt;
	// The count word comes on top of the priorities: "3 0 1 2" has four words. A count that failed
	// to parse is caught first, before it is dereferenced.
	if (!count || c.args.n != static_cast<std::size_t>(*count) + 1)
		return c.a.fail("expects a count of 2 or 3 and that many priorities");
	// Stored only once every priority has passed, so a refused command keeps the old list.
	std::vector<int> p;
	for (std::size_t i = 1; i < c.args.n; ++i) {
		auto v = parse_int(c.args[i], 0, 3);
		if (!v)
			return c.a.fail("priorities must be 0..3");
		p.push_back(*v);
	}
	c.mesh.settings.bh_priority = p;
	c.a.ok();
}

// --- value queries ---

void get_cmd(context &c)
{
	if (c.args.rest != "role")
		return c.a.fail("unknown query");
	put_role(c.mesh, c.a);
}

// Makes a handler from a report function that takes no arguments. The function is a template
// parameter because the table holds plain function pointers, which cannot carry a captured one.
template <void (*Put)(const mesh_state &, answer &)>
void query(context &c)
{
	if (want_args(c, 0))
		Put(c.mesh, c.a);
}

void client_db(context &c)
{
	// Both words are parsed only when there are exactly two, so a wrong count and a bad number end
	// in the same FAIL. The limit of 200 records keeps the answer well within its buffer.
	auto first = c.args.n == 2 ? parse_int(c.args[0], 1, 100000) : std::nullopt;
	auto count = c.args.n == 2 ? parse_int(c.args[1], 0, 200) : std::nullopt;
	if (!first || !count)
		return c.a.fail("expects a first record (from 1) and a count (0..200)");
	put_client_db(c.mesh, static_cast<std::size_t>(*first), static_cast<std::size_t>(*count), c.a);
}

void bh_interfaces(context &c)
{
	if (want_args(c, 0))
		put_interfaces(c.mesh, true, c.a);
}

void fh_interfaces(context &c)
{
	if (want_args(c, 0))
		put_interfaces(c.mesh, false, c.a);
}

// --- dumps ---

void dump_to(context &c, std::string_view path, std::string (*report)(const mesh_state &))
{
	// The path is the raw remainder of the command, so it may contain blanks. The report is built
	// in full before it is handed over for writing.
	done(c, write_report(std::string(path), report(c.mesh)));
}

void dump_topology(context &c)
{
	const std::string_view rest = c.args.rest;
	// substr shortens its result on a short text instead of throwing, so an empty remainder simply
	// fails the comparison. Once "1 " has matched, substr(2) is in range, though the path may be
	// empty.
	if (rest.substr(0, 2) != "1 ")
		return c.a.fail("expects 1 and a dump path");
	dump_to(c, rest.substr(2), topology_report);
}

void dump_de(context &c) { dump_to(c, c.args.rest, de_report); }
void dump_ch_score(context &c) { dump_to(c, c.args.rest, ch_score_report); }
void dump_ch_scan(context &c) { dump_to(c, c.args.rest, ch_scan_report); }

// --- off-channel scans ---

void request_scan(context &c, bool noise)
{
	if (c.args.n == 0)
		return c.a.fail("expects at least one argument");
	// A new request replaces the one before it: its arguments, its noise flag and the number of
	// WAITING answers still to give all start over.
	scan_state &s = c.mesh.scan;
	++s.requests;
	s.waiting_left = c.opts.waiting_polls;
	s.noise = noise;
	s.args = std::string(c.args.rest);
	c.a.ok();
}

void off_ch_scan_req(context &c) { request_scan(c, false); }
void ch_scan_noise(context &c) { request_scan(c, true); }

void off_ch_scan_result(context &c)
{
	scan_state &s = c.mesh.scan;
	if (s.requests == 0)
		return c.a.fail("no scan requested");
	// A band is checked only when the first word parses as one; with no word, or another one, the
	// last scan is meant.
	const auto asked = c.args.n > 0 ? parse_band(c.args[0]) : std::nullopt;
	if (asked && *asked != scan_band(c.mesh))
		return c.a.fail(std::string("no scan of ") + band_name(*asked) + " was requested; the last one was of " +
				band_name(scan_band(c.mesh)));
	// With waiting_polls at 2, the first two polls get WAITING and the third the results. A poll
	// for the wrong band has returned above and does not use up a turn.
	if (s.waiting_left > 0) {
		--s.waiting_left;
		return c.a.put("WAITING\n");
	}
	put_scan_results(c.mesh, c.a);
}

// --- higher-layer data ---

// "tx_higher_layer_data <a> <b> <len> " and len payload bytes.
void higher_layer_data(context &c)
{
	// The payload may hold blanks or any other bytes, so the fields are cut from the raw text and
	// not taken from the split words.
	const std::string_view rest = c.args.rest;
	std::size_t pos = 0;
	std::string_view field[3];
	for (std::string_view &f : field) {
		const std::size_t end = rest.find(' ', pos);
		if (end == std::string_view::npos)
			return c.a.fail("expects two fields, a length and the payload");
		f = rest.substr(pos, end - pos);
		pos = end + 1;
	}
	auto len = parse_int(field[2], 0, 4096);
	// pos is now just past the blank after the length. For "a b 5 hi yo" it is 6 of 11 bytes,
	// leaving the 5 announced. An empty payload still needs that blank.
	if (!len || static_cast<std::size_t>(*len) != rest.size() - pos)
		return c.a.fail("payload length does not match");
	c.mesh.higher_layer_bytes += static_cast<std::uint64_t>(*len);
	c.a.ok();
}

// --- load testing ---

void echo(context &c)
{
	// Events begin with '<', so a token that did too could be taken for one by whoever reads the
	// socket.
	if (!c.args.rest.empty() && c.args.rest[0] == '<')
		return c.a.fail("a token may not begin with <");
	c.a.put(c.args.rest);
}

// Built on the first call and kept from then on. The keys view string literals, which last as long
// as the program. Matching is exact, including case, and several names may share one handler.
const std::unordered_map<std::string_view, handler_fn> &handlers()
{
	static const std::unordered_map<std::string_view, handler_fn> table = {
		{"set_enrollee_bh", set_enrollee_bh},
		{"set_bss_role", set_bss_role_cmd},
		{"trigger_wps", trigger_wps},
		{"ap_selection_bh_steer", backhaul_steer},
		{"SELECT", select_best},
		{"SET", set_cmd},
		{"MANDATE_STEER", mandate_steer},
		{"BHSTEER", backhaul_steer},
		{"STEER_EN_DIS", steer_enable},
		{"CONFIG_RENEW", config_renew},
		{"renew", plain_ok},
		{"dhcp_ctl", plain_ok},
		{"read_bh_config", read_bh_config},
		{"force_ch_switch", force_ch_switch},
		{"set_txpower_percentage", txpower},
		{"get_de_stats", de_stats},
		{"CH_SCAN", ch_scan},
		{"CH_PLAN_R2", ch_plan},
		{"bh_priority", bh_priority},
		{"GET", get_cmd},
		{"CONN_STATUS", query<put_conn_status>},
		{"BH_CONN_STATUS", query<put_bh_conn_status>},
		{"BH_CONN_TYPE", query<put_bh_conn_type>},
		{"get_client_DB", client_db},
		{"GET_BH_if_AP", bh_interfaces},
		{"GET_FH_if_AP", fh_interfaces},
		{"dump_topology_v1", dump_topology},
		{"get_de_dump", dump_de},
		{"get_ch_plan_score_dump", dump_ch_score},
		{"get_ch_scan_stats_dump", dump_ch_scan},
		{"off_ch_scan_req", off_ch_scan_req},
		{"get_ch_scan_noise", ch_scan_noise},
		{"off_ch_scan_result", off_ch_scan_result},
		{"tx_higher_layer_data", higher_layer_data},
		{"ECHO", echo},
	};
	return table;
}

} // namespace

void command_handler::handle(std::string_view cmd, answer &a)
{
	const std::size_t gap = cmd.find(' ');
	// Without a blank, gap is npos and the whole command is the word. A command that starts with a
	// blank has an empty word and is unknown.
	const std::string_view word = cmd.substr(0, gap);
	const auto it = handlers().find(word);
	if (it == handlers().end())
		return a.fail("unknown command");
	// npos + 1 wraps to 0, so without this test a command of one word would receive itself as its
	// argument.
	const words args = split(gap == std::string_view::npos ? std::string_view() : cmd.substr(gap + 1));
	context c{opts_, mesh_, events_, args, a};
	it->second(c);
}

namespace {

std::string sim_associate(mesh_state &m, event_sink &events, const words &w)
{
	if (w.n != 2 || w.too_many)
		return "associate expects a client and a BSSID";
	std::optional<client> left;
	const std::string err = associate_client(m, w[0], w[1], left);
	if (!err.empty())
		return err;
	const client &now = *m.find_client(*parse_mac(w[0]));
	if (left)
		moved(events, *left, now, reason_leaving);
	else
		events.event(join_event(now));
	return "";
}

std::string sim_disassociate(mesh_state &m, event_sink &events, const words &w)
{
	const auto reason = w.n == 2 ? parse_int(w[1], 1, 65535) : std::optional<int>(reason_leaving);
	if (w.n < 1 || w.n > 2 || w.too_many || !reason)
		return "disassociate expects a client and optionally a reason code (1..65535)";
	client left;
	const std::string err = disassociate_client(m, w[0], left);
	if (err.empty())
		events.event(leave_event(left, *reason));
	return err;
}

std::string sim_connect_fail(event_sink &events, const words &w)
{
	const auto status = w.n == 3 ? parse_int(w[2], 1, 65535) : std::nullopt;
	if (w.too_many || !status)
		return "connect_fail expects a client, a BSSID and a status code (1..65535)";
	const auto sta = parse_mac(w[0]);
	const auto bssid = parse_mac(w[1]);
	if (!sta || !bssid)
		return "bad MAC address";
	events.event("<3>STA-CONNECT-FAILED " + format_mac(*sta) + " " + format_mac(*bssid) + " status=" +
		     std::to_string(*status));
	return "";
}

} // namespace

std::optional<std::string> command_handler::client_knob(std::string_view key, std::string_view args)
{
	const words w = split(args);
	std::string err;
	if (key == "associate")
		err = sim_associate(mesh_, events_, w);
	else if (key == "disassociate")
		err = sim_disassociate(mesh_, events_, w);
	else if (key == "connect_fail")
		err = sim_connect_fail(events_, w);
	else
		return std::nullopt;
	return err.empty() ? std::string("OK\n") : "FAIL " + err + "\n";
}

void command_handler::periodic_event(unsigned step)
{
	if (mesh_.clients.empty()) {
		events_.event("<3>HEARTBEAT " + std::to_string(step));
		return;
	}
	// Steps take the clients in turn: with three of them, step 4 picks index 1. The empty list was
	// handled above, as the remainder would divide by zero.
	client &c = mesh_.clients[step % mesh_.clients.size()];
	// A drift from -3 to 3 that depends only on seed and step, so a run can be repeated. Seed 1 at
	// step 2 gives 65 % 7 - 3 = -1. Unsigned arithmetic keeps the remainder from going negative
	// for a negative seed.
	const int drift = static_cast<int>((static_cast<unsigned>(opts_.seed) * 31u + step * 17u) % 7u) - 3;
	c.rssi = static_cast<std::int8_t>(std::clamp(c.rssi + drift, -90, -30));
	// Whole seconds only: an interval of 2500 ms adds 2, and one below 1000 ms adds nothing.
	c.connected_s += static_cast<std::uint32_t>(opts_.events_every_ms / 1000);
	events_.event("<3>CLIENT-RSSI " + format_mac(c.mac) + " " + std::to_string(c.rssi));
}

} // namespace vorn_sim
