// SPDX-License-Identifier: MIT
// Caller texts into every command builder.
//
// Input: six bytes of a hardware address and one 8-bit value, then text
// arguments separated by NUL bytes. Every command of the table is called
// with texts taken in turn from that list (each row starting at a different
// text), each text in a heap block that ends at its NUL. The datagram sent
// must be the row's format filled with the arguments, built here with
// std::string, and cut to the command buffer's size minus 1; the daemon
// has "OK" queued, so the result is known too.
#include "support/fake_daemon.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using vorn_fuzz::exact_buffer;
using vorn_fuzz::exact_text;
using vorn_fuzz::fake_daemon;

namespace {

struct arguments {
	std::array<uint8_t, 6> mac;
	uint8_t value;
};

// The format filled in: %s takes the next text, %02x the next byte of
// `bytes` as two lowercase hex digits.
std::string fill(const std::string &format, const std::vector<std::string> &texts,
		 const std::vector<uint8_t> &bytes)
{
	static const char hex[] = "0123456789abcdef";
	std::string out;
	size_t next_text = 0, next_byte = 0;
	for (size_t i = 0; i < format.size(); i++) {
		if (format.compare(i, 2, "%s") == 0) {
			out += texts.at(next_text++);
			i += 1;
		} else if (format.compare(i, 4, "%02x") == 0) {
			const uint8_t b = bytes.at(next_byte++);
			out += hex[b >> 4];
			out += hex[b & 15];
			i += 3;
		} else {
			out += format[i];
		}
	}
	return out;
}

std::string cut(const std::string &text, size_t buffer_size)
{
	return text.substr(0, buffer_size - 1);
}

struct expectation {
	std::optional<std::string> sent; // none: nothing may be sent
	int result;
};

struct row {
	const char *name;
	size_t texts; // how many text arguments the row takes
	std::function<int(vorn_interface_ctrl *, const char *const *, const arguments &)> call;
	std::function<expectation(const std::vector<std::string> &, const arguments &)> expect;
};

// Which bytes fill a format's %02x conversions, in order.
enum class byte_args { none, value, mac_and_value };

std::vector<uint8_t> bytes_of(byte_args which, const arguments &a)
{
	std::vector<uint8_t> bytes;
	if (which == byte_args::mac_and_value)
		bytes.assign(a.mac.begin(), a.mac.end());
	if (which != byte_args::none)
		bytes.push_back(a.value);
	return bytes;
}

// A row for a command of one format: its text is the format filled and cut.
row formatted(const char *name, size_t texts, std::string format, size_t buffer_size, int result,
	      std::function<int(vorn_interface_ctrl *, const char *const *, const arguments &)> call,
	      byte_args bytes = byte_args::none)
{
	return {name, texts, std::move(call),
		[=](const std::vector<std::string> &t, const arguments &a) {
			return expectation{cut(fill(format, t, bytes_of(bytes, a)), buffer_size), result};
		}};
}

// The daemon has queued "OK": acknowledged commands succeed, and a trigger
// that returns the answer's length returns 2.
constexpr int ok_length = 2;

// Dump paths are put under /dev/null/, which is no directory, so that no
// fuzzed path can ever name a file that is read; the file then cannot be
// opened and the retrieval fails.
const std::string dump_dir = "/dev/null/";
constexpr size_t max_dump_path = 29;

row dump_row(const char *name, std::string word,
	     int (*retrieve)(vorn_interface_ctrl *, char *, size_t *, const char *))
{
	return {name, 1,
		[retrieve](vorn_interface_ctrl *c, const char *const *t, const arguments &) {
			constexpr size_t untouched_len = 0x5a5a;
			exact_buffer buf(VORN_DUMP_BUF_SIZE);
			size_t len = untouched_len;
			const exact_text path(dump_dir + t[0]);
			const int rc = retrieve(c, buf.chars(), &len, path.get());
			FUZZ_CHECK(len == untouched_len);
			FUZZ_CHECK(buf.contents() == std::string(VORN_DUMP_BUF_SIZE, static_cast<char>(0xa5)));
			return rc;
		},
		[word](const std::vector<std::string> &t, const arguments &) {
			const std::string path = dump_dir + t[0];
			if (path.size() > max_dump_path)
				return expectation{std::nullopt, -1};
			return expectation{word + " " + path, -1};
		}};
}

row priority_row(const char *name, size_t texts)
{
	return {name, texts,
		[texts](vorn_interface_ctrl *c, const char *const *t, const arguments &) {
			return vorn_interface_set_bh_priority(c, t[0], t[1], texts == 3 ? t[2] : nullptr);
		},
		[texts](const std::vector<std::string> &t, const arguments &) {
			// A number beyond the int range is no priority either.
			std::vector<int> v;
			for (size_t i = 0; i < texts; i++) {
				const std::optional<int> p = vorn_fuzz::decimal_value(t[i]);
				if (!p || *p < 0 || *p > 3)
					return expectation{std::nullopt, -1};
				v.push_back(*p);
			}
			std::string text = "bh_priority " + std::to_string(texts);
			for (int p : v)
				text += " " + std::to_string(p);
			return expectation{text, 0};
		}};
}

const std::vector<row> &rows()
{
	using A = const arguments &;
	using T = const char *const *;
	using C = vorn_interface_ctrl *;
	static const std::vector<row> table = {
		formatted("set_enrollee_bh_info", 1, "set_enrollee_bh %s %02x", 128, 0,
			  [](C c, T t, A a) { return vorn_interface_set_enrollee_bh_info(c, t[0], a.value); },
			  byte_args::value),
		formatted("set_bss_role", 0, "set_bss_role %02x:%02x:%02x:%02x:%02x:%02x %02x", 128, 0,
			  [](C c, T, A a) {
				  exact_buffer mac(a.mac.size()); // exactly the 6 bytes that may be read
				  std::copy(a.mac.begin(), a.mac.end(), mac.data());
				  return vorn_interface_set_bss_role(c, mac.data(), a.value);
			  },
			  byte_args::mac_and_value),
		formatted("trigger_map_wps", 1, "trigger_wps %s PBC", 64, 0,
			  [](C c, T t, A) { return vorn_interface_trigger_map_wps(c, t[0]); }),
		formatted("trigger_bh_steer", 2, "ap_selection_bh_steer %s %s", 128, 0,
			  [](C c, T t, A) { return vorn_interface_trigger_bh_steer(c, t[0], t[1]); }),
		formatted("set_rssi_thresh", 1, "SET rssith %s", 50, 0,
			  [](C c, T t, A) { return vorn_interface_set_rssi_thresh(c, t[0]); }),
		formatted("set_ChUtil_thresh", 3, "SET CH_Utilth %s %s %s", 50, 0,
			  [](C c, T t, A) { return vorn_interface_set_ChUtil_thresh(c, t[0], t[1], t[2]); }),
		formatted("mandate_steer", 2, "MANDATE_STEER %s %s", 50, 0,
			  [](C c, T t, A) { return vorn_interface_mandate_steer(c, t[0], t[1]); }),
		formatted("bh_steer", 2, "BHSTEER %s %s", 50, 0,
			  [](C c, T t, A) { return vorn_interface_bh_steer(c, t[0], t[1]); }),
		formatted("Set_Steer", 1, "STEER_EN_DIS %s", 20, 0,
			  [](C c, T t, A) { return vorn_interface_Set_Steer(c, t[0]); }),
		formatted("forceChSwitch", 4, "force_ch_switch %s %s %s %s", 100, 0,
			  [](C c, T t, A) { return vorn_interface_forceChSwitch(c, t[0], t[1], t[2], t[3]); }),
		formatted("set_txpower_percentage", 3, "set_txpower_percentage %s %s %s", 100, 0,
			  [](C c, T t, A) { return vorn_interface_set_txpower_percentage(c, t[0], t[1], t[2]); }),
		formatted("user_preferred_channel", 1, "SET user_preferred_channel %s", 100, 0,
			  [](C c, T t, A) { return vorn_interface_user_preferred_channel(c, t[0]); }),
		formatted("trigger_de_dump", 1, "get_de_stats %s", 100, 0,
			  [](C c, T t, A) { return vorn_interface_trigger_de_dump(c, t[0]); }),
		formatted("trigger_ch_scan", 1, "CH_SCAN %s", 100, ok_length,
			  [](C c, T t, A) { return vorn_interface_trigger_ch_scan(c, t[0]); }),
		formatted("trigger_ch_plan_R2", 1, "CH_PLAN_R2 %s", 100, ok_length,
			  [](C c, T t, A) { return vorn_interface_trigger_ch_plan_R2(c, t[0]); }),
		formatted("off_ch_scan_result", 1, "off_ch_scan_result %s", 100, 0,
			  [](C c, T t, A) { return vorn_interface_off_ch_scan_result(c, t[0]); }),
		priority_row("set_bh_priority/2", 2),
		priority_row("set_bh_priority/3", 3),
		dump_row("get_topology", "dump_topology_v1 1", vorn_interface_get_topology),
		dump_row("get_de_dump", "get_de_dump", vorn_interface_get_de_dump),
		dump_row("get_ch_score_dump", "get_ch_plan_score_dump", vorn_interface_get_ch_score_dump),
		dump_row("get_ch_scan_dump", "get_ch_scan_stats_dump", vorn_interface_get_ch_scan_dump),
	};
	return table;
}

void run_row(fake_daemon &daemon, const row &r, const std::vector<std::string> &texts, size_t first,
	     const arguments &a)
{
	std::vector<std::string> mine;
	std::vector<std::unique_ptr<exact_text>> blocks;
	std::vector<const char *> pointers;
	for (size_t i = 0; i < r.texts; i++) {
		mine.push_back(texts[(first + i) % texts.size()]);
		blocks.push_back(std::make_unique<exact_text>(mine.back()));
		pointers.push_back(blocks.back()->get());
	}

	daemon.preload("OK");
	const int rc = r.call(daemon.ctrl(), pointers.data(), a);
	const expectation e = r.expect(mine, a);
	const std::vector<std::string> sent = daemon.sent();
	if (rc != e.result || sent.size() != (e.sent ? 1u : 0u) || (e.sent && sent[0] != *e.sent)) {
		std::fprintf(stderr, "%s: result %d, expected %d; sent %zu datagram(s)\n", r.name, rc,
			     e.result, sent.size());
		if (!sent.empty())
			std::fprintf(stderr, "  sent     \"%s\"\n", sent[0].c_str());
		if (e.sent)
			std::fprintf(stderr, "  expected \"%s\"\n", e.sent->c_str());
		FUZZ_CHECK(!"the command sent what its format and buffer say");
	}
	// The queued answer is taken exactly when the command was sent.
	FUZZ_CHECK(daemon.drop_unread() == (e.sent ? 0u : 1u));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	vorn_fuzz::silence_stdout();
	vorn_fuzz::input_reader input(data, size);
	arguments a;
	for (uint8_t &b : a.mac)
		b = input.byte();
	a.value = input.byte();
	const std::vector<std::string> texts = vorn_fuzz::split(input.rest(), std::string_view("\0", 1));

	fake_daemon daemon;
	for (size_t i = 0; i < rows().size(); i++)
		run_row(daemon, rows()[i], texts, i, a);
	return 0;
}
