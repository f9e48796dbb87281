// Backhaul priority, the onboarding actions run through kelbctrl, the
// higher-layer data command and raw command texts.
#include "commands.h"
#include "render.h"
#include "stdout_capture.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace vornctl {

namespace {

constexpr size_t max_datagram = 4096;
// "tx_higher_layer_data " and the blank after each of the three fields.
constexpr size_t header_words = 21 + 3;

void add_priority(registry &reg)
{
	// The option fills this vector when the command line is parsed, after this function has
	// returned, so the callback's copy of the shared pointer has to keep it alive; a plain local
	// would dangle.
	auto prio = std::make_shared<std::vector<int>>();
	CLI::App *sub = reg.add("priority", "set two or three backhaul priorities (bh_priority)", [prio](context &ctx) {
		std::vector<std::string> text;
		for (int p : *prio)
			text.push_back(std::to_string(p));
		return call_daemon(ctx, answer_use::any_answer, "priority", [&](vorn_interface_ctrl *ctrl) {
			return vorn_interface_set_bh_priority(ctrl, text[0].c_str(), text[1].c_str(),
							      text.size() > 2 ? text[2].c_str() : nullptr);
		});
	});
	// expected(2, 3) is what makes text[0] and text[1] valid to index above; with two values the
	// third pointer is null.
	sub->add_option("PRIORITY", *prio, "two or three priorities, each 0..3")
		->required()
		->expected(2, 3)
		->check(CLI::Range(0, 3));
}

outcome kelbctrl_outcome(int rc, const char *what)
{
	if (rc == 0) {
		outcome o;
		o.data["result"] = 0;
		o.text = std::string(what) + " started\n";
		return o;
	}
	// A failed action still reports its rc in the data, beside the error.
	outcome o = failure(exit_failed, std::string(what) + ": kelbctrl failed or is not installed");
	o.data["result"] = rc;
	return o;
}

// Runs a kelbctrl action; what the tool prints goes to stderr under --json.
outcome run_kelbctrl(const context &ctx, const char *what, const std::function<int()> &action)
{
	// Stays -1, a failure, unless the action runs and sets it, so it is read only once
	// capture_stdout has returned.
	int rc = -1;
	capture_stdout([&] { rc = action(); },
		       [&](const std::string &line) { std::fprintf(ctx.json ? stderr : stdout, "%s\n", line.c_str()); });
	return kelbctrl_outcome(rc, what);
}

// These run on this machine through kelbctrl; no connection is needed.
void add_onboarding(registry &reg)
{
	reg.add("bh-reset", "reset the backhaul to defaults (kelbctrl ux0 map reset_default)", [](context &ctx) {
		return run_kelbctrl(ctx, "bh-reset", [] { return vorn_interface_bh_reset_default(nullptr); });
	});
	auto mode = std::make_shared<std::string>();
	CLI::App *sub = reg.add("onboard", "start onboarding: wps (push button) or eth (Ethernet backhaul)",
				[mode](context &ctx) {
					return run_kelbctrl(ctx, "onboard", [&] {
						// IsMember below lets just the two words through, so whatever is not "wps"
						// is eth here: wps gives "1", eth gives "0".
						return vorn_interface_trigger_onboarding(nullptr, *mode == "wps" ? "1" : "0");
					});
				});
	sub->add_option("MODE", *mode, "wps or eth")->required()->check(CLI::IsMember({"wps", "eth"}));
}

// load_payload takes an empty hex or file as an option that was not given.
struct data_args {
	std::string a, b, hex, file;
};

// The payload from --file or --hex; an outcome other than ok when it cannot be had.
outcome load_payload(const data_args &d, std::string &payload)
{
	// Equal means both were given or neither was. excludes() already refuses the pair at parsing,
	// so this mainly catches a missing payload; --hex with an empty string counts as missing too.
	if (d.hex.empty() == d.file.empty())
		return failure(exit_usage, "send-data: give the payload with exactly one of --hex or --file");
	if (d.file.empty())
		return parse_hex(d.hex, payload) ? outcome{}
						 : failure(exit_usage, "send-data: --hex wants pairs of hex digits");
	std::ifstream in(d.file, std::ios::binary);
	if (!in)
		return failure(exit_failed, "send-data: cannot read " + d.file);
	// The bytes are taken unchanged, NULs and line feeds included; an empty file gives a payload
	// of length 0.
	payload.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return {};
}

outcome send_data(context &ctx, const data_args &d)
{
	std::string payload;
	if (outcome loaded = load_payload(d, payload); loaded.code != exit_ok)
		return loaded;
	const std::string len_text = std::to_string(payload.size());
	// With A "1", B "22" and 4000 payload bytes the header is 24 + 1 + 2 + 4 = 31 and the total
	// 4031, which fits; a total of exactly 4096 still passes.
	const size_t header = header_words + d.a.size() + d.b.size() + len_text.size();
	if (header + payload.size() > max_datagram)
		return failure(exit_failed, "send-data: header and payload exceed one 4096-byte datagram");
	return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) {
		// Cleared so that the errno given to from_result cannot be left over from an earlier call.
		errno = 0;
		// The length is passed on its own because the payload may hold NUL bytes, which would cut
		// a C string short.
		const int rc = vorn_interface_tx_higher_layer_data(ctrl, d.a.c_str(), d.b.c_str(), len_text.c_str(),
								   payload.data());
		outcome o = from_result(rc, errno, "send-data");
		o.data["payload_length"] = payload.size();
		if (rc == 0)
			o.text = "sent " + len_text + " payload bytes\n";
		return o;
	});
}

void add_send_data(registry &reg)
{
	auto d = std::make_shared<data_args>();
	CLI::App *sub = reg.add("send-data", "hand higher-layer data to the daemon (tx_higher_layer_data)",
				[d](context &ctx) { return send_data(ctx, *d); });
	sub->add_option("A", d->a, "first field")->required();
	sub->add_option("B", d->b, "second field")->required();
	auto *hex = sub->add_option("--hex", d->hex, "payload as hex digit pairs");
	sub->add_option("--file", d->file, "payload read from a file")->excludes(hex)->check(CLI::ExistingFile);
}

struct raw_args {
	std::string text;
	size_t capacity = max_datagram;
};

void add_raw(registry &reg)
{
	auto r = std::make_shared<raw_args>();
	CLI::App *sub = reg.add("raw", "send any command text and show the answer", [r](context &ctx) {
		return with_ctrl(ctx, [&](vorn_interface_ctrl *ctrl) {
			std::string reply(r->capacity, '\0');
			// len goes in as the room in reply and comes back as the length of the answer; reply
			// is cut to it below, or the unused NULs would show up in the output.
			size_t len = reply.size();
			errno = 0;
			const int rc = vorn_interface_ctrl_request(ctrl, r->text.data(), r->text.size(), reply.data(), &len,
								   nullptr);
			outcome o = from_result(rc, errno, "raw");
			if (rc == 0) {
				reply.resize(len);
				o.data["length"] = len;
				o.data["answer"] = escape_bytes(reply);
				o.data["answer_hex"] = hex_bytes(reply);
				o.text = escape_bytes(reply) + "\n";
			}
			return o;
		});
	});
	sub->add_option("TEXT", r->text, "the command text, sent as it is")->required();
	sub->add_option("--capacity", r->capacity, "bytes of the answer to keep")
		->capture_default_str()
		->check(CLI::Range(size_t{1}, size_t{65536}));
}

} // namespace

void add_local_commands(registry &reg)
{
	add_priority(reg);
	add_onboarding(reg);
	add_send_data(reg);
	add_raw(reg);
}

} // namespace vornctl
