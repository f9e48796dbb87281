// Commands that send caller texts in a fixed format and report only whether
// (or how) the daemon answered.
#include "commands.h"
#include "render.h"

#include <cerrno>
#include <memory>
#include <vector>

namespace vornctl {

namespace {

using args = std::vector<std::string>;

// The number of names in params has to cover the highest index that call reads, because nothing
// else ties the two together: the channel row lists four names and its call reads arguments 0 to
// 3.
struct setting {
	const char *name;
	const char *description;
	std::vector<const char *> params; // positional names, each required
	// Tells interpret how to read the number that call returns, so it has to match what that
	// library function reports.
	answer_use use;
	std::function<int(vorn_interface_ctrl *, const args &)> call;
};

// The index is not checked against the size. The pointer belongs to the string in a, so it stays
// good only while that vector is left unchanged, which holds for the length of one library call.
const char *arg(const args &a, size_t i)
{
	return a[i].c_str();
}

const std::vector<setting> &settings()
{
	using u = answer_use;
	// Built once, on the first call, and kept until the program ends. add_plain relies on that:
	// its handlers hold a reference to a row long after registration is over.
	static const std::vector<setting> table = {
		{"wps", "start a WPS push-button run on an interface (trigger_wps)", {"IFNAME"},
		 u::acknowledged, [](auto *x, const args &a) { return vorn_interface_trigger_map_wps(x, arg(a, 0)); }},
		{"ap-bh-steer", "steer the backhaul by AP selection (ap_selection_bh_steer)", {"A", "B"},
		 u::acknowledged,
		 [](auto *x, const args &a) { return vorn_interface_trigger_bh_steer(x, arg(a, 0), arg(a, 1)); }},
		{"select-best-ap", "make the agent select the best AP (SELECT BEST AP)", {}, u::status,
		 [](auto *x, const args &) { return vorn_interface_select_best_ap(x); }},
		{"rssi-thresh", "set the RSSI steering threshold (SET rssith)", {"THRESH"}, u::status,
		 [](auto *x, const args &a) { return vorn_interface_set_rssi_thresh(x, arg(a, 0)); }},
		{"chutil-thresh", "set the channel-utilisation thresholds (SET CH_Utilth)", {"A", "B", "C"},
		 u::status,
		 [](auto *x, const args &a) { return vorn_interface_set_ChUtil_thresh(x, arg(a, 0), arg(a, 1), arg(a, 2)); }},
		{"steer", "steer a client to a target (MANDATE_STEER)", {"STA", "TARGET"}, u::status,
		 [](auto *x, const args &a) { return vorn_interface_mandate_steer(x, arg(a, 0), arg(a, 1)); }},
		{"bh-steer", "steer a backhaul link (BHSTEER)", {"A", "B"}, u::status,
		 [](auto *x, const args &a) { return vorn_interface_bh_steer(x, arg(a, 0), arg(a, 1)); }},
		{"config-renew", "renew the configuration (CONFIG_RENEW)", {}, u::status,
		 [](auto *x, const args &) { return vorn_interface_config_renew(x); }},
		{"renew", "ask the daemon to renew (renew)", {}, u::status,
		 [](auto *x, const args &) { return vorn_interface_set_renew(x); }},
		{"dhcp-ctl", "DHCP control (dhcp_ctl)", {}, u::status,
		 [](auto *x, const args &) { return vorn_interface_set_dhcp_ctl(x); }},
		{"read-bh-config", "re-read the backhaul configuration (read_bh_config)", {}, u::status,
		 [](auto *x, const args &) { return vorn_interface_read_bh_config(x); }},
		{"channel", "force a channel switch (force_ch_switch)", {"A", "B", "C", "D"}, u::status,
		 [](auto *x, const args &a) {
			 return vorn_interface_forceChSwitch(x, arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3));
		 }},
		{"txpower", "set the transmit power percentage (set_txpower_percentage)", {"A", "B", "C"},
		 u::status,
		 [](auto *x, const args &a) {
			 return vorn_interface_set_txpower_percentage(x, arg(a, 0), arg(a, 1), arg(a, 2));
		 }},
		{"preferred-channel", "set the user's preferred channel (SET user_preferred_channel)",
		 {"CHANNEL"}, u::status,
		 [](auto *x, const args &a) { return vorn_interface_user_preferred_channel(x, arg(a, 0)); }},
		{"de-stats", "make the daemon produce its DE statistics (get_de_stats)", {"ARG"},
		 u::any_answer, [](auto *x, const args &a) { return vorn_interface_trigger_de_dump(x, arg(a, 0)); }},
		{"ch-scan", "trigger a channel scan (CH_SCAN)", {"ARG"}, u::answer_length,
		 [](auto *x, const args &a) { return vorn_interface_trigger_ch_scan(x, arg(a, 0)); }},
		{"ch-plan", "trigger channel planning (CH_PLAN_R2)", {"ARG"}, u::answer_length,
		 [](auto *x, const args &a) { return vorn_interface_trigger_ch_plan_R2(x, arg(a, 0)); }},
	};
	return table;
}

outcome interpret(answer_use use, const char *name, int rc, int saved_errno)
{
	// This has to come before from_result, which would otherwise see a negative number and make a
	// failure of a good answer. With it, -3 ends as "answered, 3 bytes"; for the other uses -3
	// stays an error.
	if (use == answer_use::answer_length && rc == -3)
		rc = 3; // the library's code for exactly 3 bytes
	// from_result sets the exit code and the first version of the texts; the rest of the function
	// only replaces the wording and adds the length.
	outcome o = from_result(rc, saved_errno, name);
	if (rc >= 0) {
		if (use == answer_use::answer_length) {
			o.data["answer_length"] = rc;
			o.text = "answered, " + std::to_string(rc) + " bytes\n";
		} else {
			// Zero counts as success here as well. Both status and any_answer give "answered";
			// only an acknowledged command claims "OK".
			o.text = use == answer_use::acknowledged ? "OK\n" : "answered\n";
		}
		return o;
	}
	// Only the general exit_failed gets the new wording, so an outcome with a more particular code
	// keeps the error that from_result wrote. Status rows keep that error in each case.
	if (use != answer_use::status && o.code == exit_failed)
		o.error = std::string(name) + (use == answer_use::acknowledged
						       ? ": the daemon did not accept the command, or did not answer"
						       : ": no answer from the daemon");
	return o;
}

} // namespace

// The common path of the commands in these tables: with_ctrl supplies the control handle, call
// makes the one library call, and interpret turns its number into an outcome under the command's
// name.
outcome call_daemon(context &ctx, answer_use use, const char *name,
		    const std::function<int(vorn_interface_ctrl *)> &call)
{
	return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) {
		// Cleared first so that a value left by earlier work is not reported as the reason for
		// this call's failure. It is read again as soon as the call returns, before interpret does
		// anything that could change it.
		errno = 0;
		const int rc = call(ctrl);
		return interpret(use, name, rc, errno);
	});
}

namespace {

void add_plain(registry &reg, const setting &s)
{
	// Sized in full before any option is bound, because add_option keeps references to the strings
	// and a later resize would move them. The handler's copy of the shared pointer keeps them
	// alive after this function returns.
	auto values = std::make_shared<args>(s.params.size());
	CLI::App *sub = reg.add(s.name, s.description, [&s, values](context &ctx) {
		return call_daemon(ctx, s.use, s.name, [&](vorn_interface_ctrl *ctrl) { return s.call(ctrl, *values); });
	});
	// The order of binding is the order on the command line, so the string at index i is the one
	// that the row's call reads as argument i.
	for (size_t i = 0; i < s.params.size(); ++i)
		sub->add_option(s.params[i], (*values)[i])->required();
}

// Commands with a byte value (and a hardware address) beside their texts.
void add_byte_settings(registry &reg)
{
	struct enrollee {
		std::string info;
		uint8_t value = 0;
	};
	// Shared with the handler for the same reason as in add_plain: the parser writes into it after
	// this function has returned.
	auto e = std::make_shared<enrollee>();
	CLI::App *sub = reg.add("enrollee-bh", "set the enrollee backhaul information (set_enrollee_bh)",
				[e](context &ctx) {
					return call_daemon(ctx, answer_use::acknowledged, "enrollee-bh", [&](auto *ctrl) {
						return vorn_interface_set_enrollee_bh_info(ctrl, e->info.c_str(), e->value);
					});
				});
	sub->add_option("INFO", e->info)->required();
	sub->add_option("VALUE", e->value, "0..255")->required();

	struct bss {
		std::string mac;
		uint8_t role = 0;
	};
	auto b = std::make_shared<bss>();
	sub = reg.add("bss-role", "set the role of a BSS (set_bss_role)", [b](context &ctx) {
		uint8_t mac[6];
		// Checked before call_daemon, so a malformed address ends as a usage error without a
		// control handle being asked for.
		if (!parse_mac(b->mac, mac))
			return failure(exit_usage, "bss-role: MAC must look like aa:bb:cc:dd:ee:ff");
		// mac lives on the handler's stack and is captured by reference, so the library call has
		// to be finished before the handler returns.
		return call_daemon(ctx, answer_use::acknowledged, "bss-role",
				   [&](auto *ctrl) { return vorn_interface_set_bss_role(ctrl, mac, b->role); });
	});
	sub->add_option("MAC", b->mac, "aa:bb:cc:dd:ee:ff")->required();
	sub->add_option("ROLE", b->role, "0..255")->required();
}

void add_steering(registry &reg)
{
	auto state = std::make_shared<std::string>();
	CLI::App *sub = reg.add("steering", "switch client steering on or off (STEER_EN_DIS)", [state](context &ctx) {
		return call_daemon(ctx, answer_use::status, "steering", [&](auto *ctrl) {
			// The IsMember check on STATE lets through just "on" and "off", so whatever is not
			// "on" here is "off".
			return vorn_interface_Set_Steer(ctrl, *state == "on" ? "1" : "0");
		});
	});
	sub->add_option("STATE", *state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
}

} // namespace

void add_setting_commands(registry &reg)
{
	// The commands that need their own argument types or a translation of their text are
	// registered by hand; the rest come from the table, where a row with an empty call is passed
	// over.
	add_byte_settings(reg);
	add_steering(reg);
	for (const setting &s : settings())
		if (s.call)
			add_plain(reg, s);
}

} // namespace vornctl
