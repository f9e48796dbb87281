// SPDX-License-Identifier: MIT
// The daemon's answers as fuzz input, for every command and query.
//
// Input: one byte that picks the call, one flags byte (bit 0: the daemon is
// gone), one capacity byte (for the calls that take the caller's capacity),
// then the datagrams the daemon has queued for the connection, separated by
// "##" (a datagram starting with '<' is an event). An empty answer is
// always queued last, so that no exchange ever waits for its 10 s.
//
// Each call is checked against a model of the exchange: the answer is the
// first datagram that is not an event, cut to the call's capacity. The
// results, the bytes written into exactly-sized caller buffers, the bytes
// sent and the datagrams left queued must all match it. With the "daemon
// gone" flag the daemon's end is closed, every send fails, and each call
// must report its failure code and leave the caller's memory untouched.
#include "support/exchange_model.h"
#include "support/fake_daemon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <time.h>
#include <unistd.h>

using vorn_fuzz::exact_buffer;
using vorn_fuzz::exchange_model;
using vorn_fuzz::fake_daemon;
using vorn_fuzz::is_waiting_answer;
using vorn_fuzz::model_exchange;
using vorn_fuzz::taken_as_answer;

namespace {

constexpr uint8_t flag_daemon_gone = 0x01;

// The poll pauses with nanosleep(), which this target links wrapped (see
// CMakeLists.txt): while a poll runs the pauses are recorded, not slept, so
// that all 60 polls can be fuzzed at full speed. Only the fuzzing thread
// records: libFuzzer's own threads sleep too.
constexpr size_t max_polls = VORN_SCAN_MAX_POLLS;
thread_local bool recording_pauses = false;
std::vector<unsigned> pauses;

struct call_input {
	fake_daemon &daemon;
	bool gone;
	uint8_t capacity;                 // for the calls whose capacity the caller gives
	std::vector<std::string> queue;   // as pre-loaded, the final empty answer included
	std::string file_content;         // for the dump retrievals
};

// After a call that ran `exchanges` exchanges with the given text: exactly
// those datagrams were sent, and exactly the consumed ones were received.
void check_wire(call_input &in, const std::string &text, size_t exchanges, size_t consumed)
{
	if (in.gone)
		return;
	const std::vector<std::string> sent = in.daemon.sent();
	FUZZ_CHECK(sent.size() == exchanges);
	for (const std::string &d : sent)
		FUZZ_CHECK(d == text);
	FUZZ_CHECK(in.daemon.drop_unread() == in.queue.size() - consumed);
}

// One exchange with a buffer of the library's own: returns the answer.
std::string single_exchange(call_input &in, const std::string &text, size_t capacity)
{
	const exchange_model m = model_exchange(in.queue, 0, capacity, std::string(capacity, '\0'), false);
	check_wire(in, text, 1, m.consumed);
	return m.answer;
}

using command_call = std::function<int(vorn_interface_ctrl *)>;

// With the daemon present an answer always comes, so the status commands,
// the priority command and the DE-dump trigger all give 0, and -1 when the
// send fails.
enum class kind { acknowledged, any_answer, answer_length };

struct command_row {
	kind k;
	size_t capacity;
	std::string text;
	command_call call;
};

int expected_result(kind k, bool gone, const std::string &answer)
{
	switch (k) {
	case kind::acknowledged:
		return !gone && answer.compare(0, 2, "OK") == 0 ? 0 : -1;
	case kind::any_answer:
		return gone ? -1 : 0;
	case kind::answer_length:
		if (gone)
			return -1;
		return answer.size() == 3 ? -3 : static_cast<int>(answer.size());
	}
	return 0;
}

const uint8_t bss_mac[6] = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};

const std::vector<command_row> &command_rows()
{
	static const std::vector<command_row> rows = {
		{kind::acknowledged, 16, "set_enrollee_bh wan0 0a",
		 [](auto c) { return vorn_interface_set_enrollee_bh_info(c, "wan0", 10); }},
		{kind::acknowledged, 16, "set_bss_role 02:1a:2b:3c:4d:5e 01",
		 [](auto c) { return vorn_interface_set_bss_role(c, bss_mac, 1); }},
		{kind::acknowledged, 16, "trigger_wps ux0 PBC",
		 [](auto c) { return vorn_interface_trigger_map_wps(c, "ux0"); }},
		{kind::acknowledged, 16, "ap_selection_bh_steer a b",
		 [](auto c) { return vorn_interface_trigger_bh_steer(c, "a", "b"); }},
		{kind::any_answer, 29, "SELECT BEST AP", [](auto c) { return vorn_interface_select_best_ap(c); }},
		{kind::any_answer, 29, "SET rssith -70", [](auto c) { return vorn_interface_set_rssi_thresh(c, "-70"); }},
		{kind::any_answer, 29, "SET CH_Utilth 1 2 3",
		 [](auto c) { return vorn_interface_set_ChUtil_thresh(c, "1", "2", "3"); }},
		{kind::any_answer, 29, "MANDATE_STEER s t", [](auto c) { return vorn_interface_mandate_steer(c, "s", "t"); }},
		{kind::any_answer, 29, "BHSTEER a b", [](auto c) { return vorn_interface_bh_steer(c, "a", "b"); }},
		{kind::any_answer, 29, "STEER_EN_DIS 1", [](auto c) { return vorn_interface_Set_Steer(c, "1"); }},
		{kind::any_answer, 29, "CONFIG_RENEW", [](auto c) { return vorn_interface_config_renew(c); }},
		{kind::any_answer, 29, "renew", [](auto c) { return vorn_interface_set_renew(c); }},
		{kind::any_answer, 29, "dhcp_ctl", [](auto c) { return vorn_interface_set_dhcp_ctl(c); }},
		{kind::any_answer, 29, "read_bh_config", [](auto c) { return vorn_interface_read_bh_config(c); }},
		{kind::any_answer, 49, "force_ch_switch a b c d",
		 [](auto c) { return vorn_interface_forceChSwitch(c, "a", "b", "c", "d"); }},
		{kind::any_answer, 49, "set_txpower_percentage a b c",
		 [](auto c) { return vorn_interface_set_txpower_percentage(c, "a", "b", "c"); }},
		{kind::any_answer, 49, "SET user_preferred_channel 36",
		 [](auto c) { return vorn_interface_user_preferred_channel(c, "36"); }},
		{kind::any_answer, 4096, "get_de_stats x", [](auto c) { return vorn_interface_trigger_de_dump(c, "x"); }},
		{kind::answer_length, 4096, "CH_SCAN x", [](auto c) { return vorn_interface_trigger_ch_scan(c, "x"); }},
		{kind::answer_length, 4096, "CH_PLAN_R2 x",
		 [](auto c) { return vorn_interface_trigger_ch_plan_R2(c, "x"); }},
		{kind::any_answer, 16, "bh_priority 2 1 2",
		 [](auto c) { return vorn_interface_set_bh_priority(c, "1", "2", nullptr); }},
		{kind::any_answer, 16, "bh_priority 3 0 3 1",
		 [](auto c) { return vorn_interface_set_bh_priority(c, "0", "3", "1"); }},
		{kind::any_answer, 49, "off_ch_scan_req 36 ",
		 [](auto c) {
			 const char *args[] = {"36"};
			 return vorn_interface_off_ch_scan_req(c, 1, args);
		 }},
		{kind::any_answer, 49, "get_ch_scan_noise 36 ",
		 [](auto c) {
			 const char *args[] = {"36"};
			 return vorn_interface_off_ch_scan_req_noise(c, 1, args);
		 }},
		{kind::any_answer, 49, std::string("tx_higher_layer_data x y 3 a\0c", 30),
		 [](auto c) { return vorn_interface_tx_higher_layer_data(c, "x", "y", "3", "a\0c"); }},
	};
	return rows;
}

void run_command_row(call_input &in, const command_row &row)
{
	const int rc = row.call(in.daemon.ctrl());
	const std::string answer = in.gone ? std::string() : single_exchange(in, row.text, row.capacity);
	FUZZ_CHECK(rc == expected_result(row.k, in.gone, answer));
}

// A byte the answer does not reach reads as 0.
uint8_t answer_byte(const std::string &answer, size_t pos)
{
	return pos < answer.size() ? static_cast<uint8_t>(answer[pos]) : 0;
}

int sign_extended(uint8_t b)
{
	return static_cast<int8_t>(b);
}

constexpr int untouched_int = static_cast<int>(0xa5a5a5a5u); // exact_buffer's fill
constexpr uint8_t untouched_byte = 0xa5;

void run_get_role(call_input &in)
{
	exact_buffer role(sizeof(int));
	const int rc = vorn_interface_get_role(in.daemon.ctrl(), reinterpret_cast<int *>(role.data()));
	int got;
	std::memcpy(&got, role.data(), sizeof got);
	if (in.gone) {
		FUZZ_CHECK(rc == -1 && got == untouched_int);
		return;
	}
	const std::string answer = single_exchange(in, "GET role", 9);
	FUZZ_CHECK(rc == 0 && got == sign_extended(answer_byte(answer, 0)));
}

void run_get_conn_status(call_input &in)
{
	exact_buffer s1(sizeof(int)), s2(sizeof(int));
	const int rc = vorn_interface_get_conn_status(in.daemon.ctrl(), reinterpret_cast<int *>(s1.data()),
						      reinterpret_cast<int *>(s2.data()));
	int got1, got2;
	std::memcpy(&got1, s1.data(), sizeof got1);
	std::memcpy(&got2, s2.data(), sizeof got2);
	if (in.gone) {
		FUZZ_CHECK(rc == -1 && got1 == untouched_int && got2 == untouched_int);
		return;
	}
	const std::string answer = single_exchange(in, "CONN_STATUS", 14);
	FUZZ_CHECK(rc == 0);
	FUZZ_CHECK(got1 == sign_extended(answer_byte(answer, 0)));
	FUZZ_CHECK(got2 == sign_extended(answer_byte(answer, 4)));
}

void run_byte_query(call_input &in, const char *text, int (*query)(vorn_interface_ctrl *, uint8_t *))
{
	exact_buffer out(1);
	const int rc = query(in.daemon.ctrl(), out.data());
	if (in.gone) {
		FUZZ_CHECK(rc == -1 && out.data()[0] == untouched_byte);
		return;
	}
	const std::string answer = single_exchange(in, text, 29);
	FUZZ_CHECK(rc == 0 && out.data()[0] == answer_byte(answer, 0));
}

// The caller's buffer is the exchange's reply buffer: events pass through it.
void run_get_client_db(call_input &in)
{
	exact_buffer buf(in.capacity);
	size_t buf_len = in.capacity;
	const int rc = vorn_interface_get_client_db(in.daemon.ctrl(), buf.data(), &buf_len);
	if (in.gone) {
		FUZZ_CHECK(rc == -1 && buf_len == in.capacity);
		FUZZ_CHECK(buf.contents() == std::string(in.capacity, static_cast<char>(untouched_byte)));
		return;
	}
	const exchange_model m = model_exchange(in.queue, 0, in.capacity,
						std::string(in.capacity, static_cast<char>(untouched_byte)), false);
	check_wire(in, "get_client_DB 1 200", 1, m.consumed);
	FUZZ_CHECK(buf_len == m.answer.size());
	FUZZ_CHECK(rc == static_cast<int>(m.answer.size() / VORN_CLIENT_RECORD_SIZE));
	FUZZ_CHECK(buf.contents() == m.reply);
}

void run_interface_answer(call_input &in, const char *text, int (*query)(vorn_interface_ctrl *, uint8_t *))
{
	constexpr size_t size = 900;
	exact_buffer buf(size);
	const int rc = query(in.daemon.ctrl(), buf.data());
	std::string expected(size, static_cast<char>(untouched_byte));
	if (in.gone) {
		FUZZ_CHECK(rc == -1 && buf.contents() == expected);
		return;
	}
	const std::string answer = single_exchange(in, text, size);
	expected.replace(0, answer.size(), answer);
	FUZZ_CHECK(rc == 0 && buf.contents() == expected);
}

using dump_call = int (*)(vorn_interface_ctrl *, char *, size_t *, const char *);

void remove_dump_file();

// At most 29 characters, as a caller's dump path must be.
const std::string &dump_path()
{
	static const std::string path = [] {
		std::atexit(remove_dump_file);
		return "/tmp/vorn_fuzz" + std::to_string(getpid()) + ".txt";
	}();
	return path;
}

void remove_dump_file()
{
	unlink(dump_path().c_str());
}

void run_dump(call_input &in, const char *command_word, dump_call call)
{
	constexpr size_t buf_size = VORN_DUMP_BUF_SIZE;
	constexpr size_t untouched_len = 0x5a5a;
	{
		std::ofstream file(dump_path(), std::ios::binary | std::ios::trunc);
		file << in.file_content;
	}
	exact_buffer buf(buf_size);
	size_t len = untouched_len;
	const int rc = call(in.daemon.ctrl(), buf.chars(), &len, dump_path().c_str());
	std::string expected(buf_size, static_cast<char>(untouched_byte));
	if (!in.gone)
		single_exchange(in, std::string(command_word) + " " + dump_path(), 4096);
	if (in.gone || in.file_content.size() >= buf_size) {
		FUZZ_CHECK(rc == -1 && len == untouched_len && buf.contents() == expected);
		return;
	}
	expected.replace(0, in.file_content.size() + 1, in.file_content + '\0');
	FUZZ_CHECK(rc == 0);
	FUZZ_CHECK(len == std::min(in.file_content.find('\0'), in.file_content.size()));
	FUZZ_CHECK(buf.contents() == expected);
}

// The poll ends at the first answer other than the waiting answer (0), or
// gives up after 60 waiting answers (-2); it pauses 1 s after each of those.
void run_scan_result(call_input &in)
{
	pauses.clear();
	recording_pauses = true;
	const int rc = vorn_interface_off_ch_scan_result(in.daemon.ctrl(), "36");
	recording_pauses = false;
	if (in.gone) {
		FUZZ_CHECK(rc == -1 && pauses.empty());
		return;
	}
	size_t polls = 0, consumed = 0;
	int expected = -2;
	while (polls < max_polls) {
		const exchange_model m = model_exchange(in.queue, consumed, 49, std::string(49, '\0'), false);
		polls++;
		consumed += m.consumed;
		if (!is_waiting_answer(m.answer)) {
			expected = 0;
			break;
		}
	}
	check_wire(in, "off_ch_scan_result 36", polls, consumed);
	FUZZ_CHECK(rc == expected);
	FUZZ_CHECK(pauses == std::vector<unsigned>(expected == 0 ? polls - 1 : polls, 1));
}

std::vector<std::string> *delivered_events;

void record_event(char *msg, size_t len)
{
	FUZZ_CHECK(msg[len] == '\0');
	delivered_events->emplace_back(msg, len);
}

// The exchange itself, with the caller's capacity, with or without a callback.
void run_request(call_input &in, bool callback)
{
	exact_buffer reply(in.capacity);
	size_t reply_len = in.capacity;
	std::vector<std::string> events;
	delivered_events = &events;
	const int rc = vorn_interface_ctrl_request(in.daemon.ctrl(), "PING", 4, reply.chars(), &reply_len,
						   callback ? record_event : nullptr);
	if (in.gone) {
		FUZZ_CHECK(rc == -1 && reply_len == in.capacity);
		FUZZ_CHECK(reply.contents() == std::string(in.capacity, static_cast<char>(untouched_byte)));
		return;
	}
	const exchange_model m = model_exchange(
		in.queue, 0, in.capacity, std::string(in.capacity, static_cast<char>(untouched_byte)), callback);
	check_wire(in, "PING", 1, m.consumed);
	FUZZ_CHECK(rc == 0 && reply_len == m.answer.size());
	FUZZ_CHECK(reply.contents() == m.reply);
	FUZZ_CHECK(events == m.events);
}

void run_registration(call_input &in, const char *text, int (*call)(vorn_interface_ctrl *))
{
	const int rc = call(in.daemon.ctrl());
	if (in.gone) {
		FUZZ_CHECK(rc == -1);
		return;
	}
	const std::string answer = single_exchange(in, text, 10);
	FUZZ_CHECK(rc == (answer == "OK\n" ? 0 : -1));
}

// Reads the first waiting datagram, events and answers alike.
void run_recv(call_input &in)
{
	exact_buffer reply(in.capacity);
	size_t reply_len = in.capacity;
	FUZZ_CHECK(vorn_interface_ctrl_pending(in.daemon.ctrl()) == (in.gone ? 0 : 1));
	const int rc = vorn_interface_ctrl_recv(in.daemon.ctrl(), reply.chars(), &reply_len);
	std::string expected(in.capacity, static_cast<char>(untouched_byte));
	if (in.gone) {
		FUZZ_CHECK(rc < 0 && reply_len == in.capacity && reply.contents() == expected);
		return;
	}
	const std::string got = in.queue[0].substr(0, in.capacity);
	expected.replace(0, got.size(), got);
	FUZZ_CHECK(rc == 0 && reply_len == got.size() && reply.contents() == expected);
	check_wire(in, "", 0, 1);
}

const std::vector<std::function<void(call_input &)>> &special_calls()
{
	static const std::vector<std::function<void(call_input &)>> calls = {
		run_get_role,
		run_get_conn_status,
		[](auto &in) { run_byte_query(in, "BH_CONN_STATUS", vorn_interface_bh_ConnectionStatus); },
		[](auto &in) { run_byte_query(in, "BH_CONN_TYPE", vorn_interface_bh_ConnectionType); },
		run_get_client_db,
		[](auto &in) { run_interface_answer(in, "GET_BH_if_AP", vorn_interface_get_bh_ap); },
		[](auto &in) { run_interface_answer(in, "GET_FH_if_AP", vorn_interface_get_fh_ap); },
		[](auto &in) { run_dump(in, "dump_topology_v1 1", vorn_interface_get_topology); },
		[](auto &in) { run_dump(in, "get_de_dump", vorn_interface_get_de_dump); },
		[](auto &in) { run_dump(in, "get_ch_plan_score_dump", vorn_interface_get_ch_score_dump); },
		[](auto &in) { run_dump(in, "get_ch_scan_stats_dump", vorn_interface_get_ch_scan_dump); },
		run_scan_result,
		[](auto &in) { run_request(in, false); },
		[](auto &in) { run_request(in, true); },
		[](auto &in) { run_registration(in, "ATTACH", vorn_interface_ctrl_attach); },
		[](auto &in) { run_registration(in, "DETACH", vorn_interface_ctrl_detach); },
		run_recv,
	};
	return calls;
}

// The dump file: the datagram bytes, or (capacity byte 1 or 2) those bytes
// repeated to 14999 or 15000 bytes, the two sides of the size limit.
std::string dump_file_content(const std::string &bytes, uint8_t capacity)
{
	const size_t sizes[] = {VORN_DUMP_BUF_SIZE - 1, VORN_DUMP_BUF_SIZE};
	if (capacity != 1 && capacity != 2)
		return bytes;
	const size_t size = sizes[capacity - 1];
	const std::string unit = bytes.empty() ? std::string("x") : bytes;
	std::string content;
	while (content.size() < size)
		content += unit;
	content.resize(size);
	return content;
}

} // namespace

extern "C" int __real_nanosleep(const struct timespec *req, struct timespec *rem);

extern "C" int __wrap_nanosleep(const struct timespec *req, struct timespec *rem)
{
	if (!recording_pauses)
		return __real_nanosleep(req, rem);
	pauses.push_back(static_cast<unsigned>(req->tv_sec));
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	vorn_fuzz::silence_stdout();
	vorn_fuzz::input_reader input(data, size);
	const uint8_t selector = input.byte();
	const uint8_t flags = input.byte();
	const uint8_t capacity = input.byte();
	const std::string rest = input.rest();

	std::vector<std::string> queue = vorn_fuzz::split(rest, vorn_fuzz::datagram_separator);
	if (queue.size() >= vorn_fuzz::max_preloaded)
		queue.resize(vorn_fuzz::max_preloaded - 1);
	queue.emplace_back();

	const bool gone = (flags & flag_daemon_gone) != 0;
	fake_daemon daemon(gone ? fake_daemon::state::gone : fake_daemon::state::present);
	if (!gone)
		daemon.preload(queue);
	call_input in{daemon, gone, capacity, queue, dump_file_content(rest, capacity)};

	const auto &rows = command_rows();
	const auto &calls = special_calls();
	const size_t choice = selector % (rows.size() + calls.size());
	if (choice < rows.size())
		run_command_row(in, rows[choice]);
	else
		calls[choice - rows.size()](in);
	return 0;
}
