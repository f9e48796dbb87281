// SPDX-License-Identifier: MIT
#include "settings.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <variant>
#include <vector>

namespace vorn_sim {

namespace {

// Maps setting names to members of options through one constant table, which parsing, bounds, help
// and listing all read. apply_setting() finds the row, checks its scope and hands the text to the
// setter for the member's type; scenario files pass through it line by line. Errors travel as
// strings, the empty one meaning success, and a refused value leaves its member as it was. The
// caller's options are the only state written.
struct int_field {
	int options::*member;
	int lo;
	int hi;
};

// The alternative held in field decides how a value is parsed, listed and shown in the help, so a
// new kind of setting needs a branch in each of those places.
struct setting {
	const char *key;
	std::variant<bool options::*, int_field, std::string options::*> field;
	setting_scope scope;
	const char *help;
};

// Row order is also the order of the help and of describe_settings(), and it breaks ties in
// nearest_setting(). Keys must match exactly, underscores included.
const setting table[] = {
	{"verbose", &options::verbose, setting_scope::run_time, "log each command received to stderr"},
	{"agents", int_field{&options::agents, 0, max_agents}, setting_scope::start_only, "agents besides the controller (0..63)"},
	{"clients", int_field{&options::clients, 0, max_clients}, setting_scope::start_only, "associated clients (0..1024)"},
	{"role", &options::role, setting_scope::start_only, "what this device is: controller or agent"},
	{"seed", int_field{&options::seed, 0, INT_MAX}, setting_scope::start_only, "seed of the RSSI walk of periodic events"},
	{"events_every_ms", int_field{&options::events_every_ms, 0, INT_MAX}, setting_scope::run_time,
		"a simulated event to attached clients every MS ms (0: never)"},
	{"waiting_polls", int_field{&options::waiting_polls, 0, 1000}, setting_scope::run_time,
		"WAITING answers to off_ch_scan_result after each scan request"},
	{"scan_ms", int_field{&options::scan_ms, 0, 600000}, setting_scope::run_time,
		"time from CH_SCAN / CH_PLAN_R2 to its completion event"},
	{"steer_events", &options::steer_events, setting_scope::run_time,
		"MANDATE_STEER also sends the client's STA-DISASSOCIATED and STA-ASSOCIATED"},
	{"no_answer", &options::no_answer, setting_scope::run_time, "a hung daemon: commands are read and lost (SIM commands excepted)"},
	{"drop_nth", int_field{&options::drop_nth, 0, INT_MAX}, setting_scope::run_time,
		"carry out the Nth command but lose its answer (0: none; SIM: N counted from the next command)"},
	{"delay_ms", int_field{&options::delay_ms, 0, 600000}, setting_scope::run_time, "answer every command MS ms late"},
	{"stall_ms", int_field{&options::stall_ms, -1, INT_MAX}, setting_scope::start_only,
		"read nothing for MS ms after start (-1: until resumed)"},
	{"burst_on_attach", int_field{&options::burst_on_attach, 0, 100000}, setting_scope::run_time,
		"N events to each client right after its ATTACH answer"},
	{"burst_every_ms", int_field{&options::burst_every_ms, 0, INT_MAX}, setting_scope::run_time,
		"a burst of burst_size events to attached clients every MS ms (0: never)"},
	{"burst_size", int_field{&options::burst_size, 1, 100000}, setting_scope::run_time, "events per periodic burst"},
	{"ch_scan_3", &options::ch_scan_3, setting_scope::run_time, "answer CH_SCAN and CH_PLAN_R2 with 3 bytes"},
};

const setting *find(std::string_view key)
{
	for (const setting &s : table)
		if (key == s.key)
			return &s;
	return nullptr;
}

std::string set_flag(bool &field, std::string_view v)
{
	if (v == "on" || v == "1" || v == "true")
		field = true;
	else if (v == "off" || v == "0" || v == "false")
		field = false;
	else
		return "expects on or off";
	return "";
}

std::string set_int(int &field, const int_field &f, std::string_view v)
{
	auto n = parse_int(v, f.lo, f.hi);
	if (!n)
		return "expects a number from " + std::to_string(f.lo) + " to " + std::to_string(f.hi);
	field = *n;
	return "";
}

// Only role has its words checked; another string member added to the table would take any text.
std::string set_text(options &opts, std::string options::*member, std::string_view v)
{
	if (member == &options::role && v != "controller" && v != "agent")
		return "expects controller or agent";
	opts.*member = std::string(v);
	return "";
}

// Levenshtein's distance between a and b.
std::size_t edit_distance(std::string_view a, std::string_view b)
{
	// One row of the distance table is enough: before step i, row[j] is the distance from the
	// first i - 1 characters of a to the first j of b. An empty a leaves b.size().
	std::vector<std::size_t> row(b.size() + 1);
	for (std::size_t j = 0; j <= b.size(); ++j)
		row[j] = j;
	for (std::size_t i = 1; i <= a.size(); ++i) {
		std::size_t diagonal = row[0];
		row[0] = i;
		for (std::size_t j = 1; j <= b.size(); ++j) {
			const std::size_t above = row[j];
			// above is a deletion, row[j - 1] (already of this step) an insertion, diagonal a
			// match or a replacement. "rol" against "role" ends at 1, one insertion.
			row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
			diagonal = above;
		}
	}
	return row[b.size()];
}

std::string_view trimmed(std::string_view s)
{
	const auto b = s.find_first_not_of(" \t\r");
	// Blank input returns here, so the search from the end below always finds a character.
	if (b == std::string_view::npos)
		return {};
	return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

} // namespace

std::string apply_setting(options &opts, std::string_view key, std::string_view value, setting_scope scope)
{
	const setting *s = find(key);
	if (!s) {
		const std::string near = nearest_setting(key);
		return "unknown setting " + std::string(key) + (near.empty() ? "" : "; did you mean " + near + "?");
	}
	// Only a run_time caller is restricted; the default scope, start_only, may set every row.
	if (scope == setting_scope::run_time && s->scope != setting_scope::run_time)
		return std::string(key) + " is fixed at start";
	std::string err;
	// The variant holds a pointer to a member, so *b is that pointer and opts.**b the field
	// itself. The last branch's std::get throws if the variant ever holds a fourth type.
	if (auto *b = std::get_if<bool options::*>(&s->field))
		err = set_flag(opts.**b, value);
	else if (auto *i = std::get_if<int_field>(&s->field))
		err = set_int(opts.*(i->member), *i, value);
	else
		err = set_text(opts, std::get<std::string options::*>(s->field), value);
	// The setters leave out the name, which is put in front here: "verbose maybe" gives "verbose
	// expects on or off".
	return err.empty() ? err : std::string(key) + " " + err;
}

bool is_setting(std::string_view key)
{
	return find(key) != nullptr;
}

std::string nearest_setting(std::string_view key, std::initializer_list<std::string_view> extra)
{
	constexpr std::size_t most = 2;
	std::string_view best;
	// Starting one above the limit makes the single test below enforce both the limit and the best
	// so far. Being strict, it keeps the first of equally near names, and the table's before
	// extra's.
	std::size_t best_distance = most + 1;
	const auto consider = [&](std::string_view name) {
		const std::size_t d = edit_distance(key, name);
		if (d < best_distance) {
			best = name;
			best_distance = d;
		}
	};
	for (const setting &s : table)
		consider(s.key);
	for (std::string_view name : extra)
		consider(name);
	return std::string(best);
}

std::optional<std::pair<int, int>> setting_bounds(std::string_view key)
{
	const setting *s = find(key);
	const auto *i = s ? std::get_if<int_field>(&s->field) : nullptr;
	if (!i)
		return std::nullopt;
	return std::pair{i->lo, i->hi};
}

bool is_flag_setting(std::string_view key)
{
	const setting *s = find(key);
	return s && std::holds_alternative<bool options::*>(s->field);
}

// Stops at the first bad line, but the settings of the lines before it stay applied in opts. A key
// given twice takes its later value.
std::string apply_scenario_file(options &opts, const std::string &path)
{
	std::ifstream in(path);
	if (!in)
		return "cannot read scenario " + path;
	std::string line;
	for (int n = 1; std::getline(in, line); ++n) {
		// Without a '#', find() gives npos and substr() keeps the whole line. Skipped lines still
		// count in n, so errors name the file's real line.
		std::string_view l = trimmed(std::string_view(line).substr(0, line.find('#')));
		if (l.empty())
			continue;
		const auto gap = l.find_first_of(" \t");
		const std::string_view key = l.substr(0, gap);
		const std::string_view value = gap == std::string_view::npos ? "" : trimmed(l.substr(gap));
		// A flag alone on its line means on; any other setting left without a value gets the empty
		// text and its setter decides.
		std::string err = apply_setting(opts, key, value.empty() && is_flag_setting(key) ? "on" : value);
		if (!err.empty())
			return path + ":" + std::to_string(n) + ": " + err;
	}
	return "";
}

std::string describe_settings(const options &opts)
{
	std::string out;
	for (const setting &s : table) {
		out += s.key;
		out += '=';
		if (auto *b = std::get_if<bool options::*>(&s.field))
			out += opts.**b ? "on" : "off";
		else if (auto *i = std::get_if<int_field>(&s.field))
			out += std::to_string(opts.*(i->member));
		else
			out += opts.*std::get<std::string options::*>(s.field);
		out += '\n';
	}
	return out;
}

namespace {

// text's words after head, in lines of at most width columns, the next ones
// going on at head's width.
std::string wrapped(const std::string &head, const std::string &text, std::size_t width = 80)
{
	std::string out = head, line = head;
	for (std::size_t at = 0; at < text.size();) {
		const std::size_t end = std::min(text.find(' ', at), text.size());
		const std::string word = text.substr(at, end - at);
		at = end + 1;
		// A line longer than head already holds a word. The first word after head or a break is
		// therefore placed even when it is too wide, which avoids an empty line.
		if (line.size() > head.size() && line.size() + 1 + word.size() > width) {
			out += "\n" + std::string(head.size(), ' ');
			line = std::string(head.size(), ' ');
		} else if (line.size() > head.size()) {
			out += ' ';
			line += ' ';
		}
		out += word;
		line += word;
	}
	return out + "\n";
}

} // namespace

std::string settings_help()
{
	std::string out;
	for (const setting &s : table) {
		std::string flag = std::string("  --") + s.key;
		for (char &c : flag)
			c = c == '_' ? '-' : c;
		flag += std::holds_alternative<bool options::*>(s.field) ? "" : " VALUE";
		// Pads to column 26, and by at least one space. "  --events-every-ms VALUE" has 25
		// characters and just fits; a longer flag would push its own help text to the right.
		flag.resize(std::max<std::size_t>(flag.size() + 1, 26), ' ');
		out += wrapped(flag, std::string(s.help) + (s.scope == setting_scope::run_time ? " [SIM]" : ""));
	}
	return out;
}

} // namespace vorn_sim
