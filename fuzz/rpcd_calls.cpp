// SPDX-License-Identifier: MIT
// The rpcd bridge's call input, which comes from web pages and remote
// agents: the first byte picks a method, the rest is its standard input.
// Whatever the bytes, the call gives exactly one JSON object, and every
// command text that reaches the daemon fits its command buffer and carries
// nothing but the row's own words and the arguments' values.
#include "cleanup.h"
#include "daemon/daemon.h"
#include "handlers/handlers.h"

#include "support/fake_daemon.h"

#include <json-c/json.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using vorn_fuzz::fail;

// A daemon that answers "OK\n" to everything and keeps what it received.
// The library connects to an abstract name padded with NULs to the whole
// address, so the daemon binds the same whole address.
class ok_daemon {
public:
	ok_daemon()
	{
		name_ = "vorn-fuzz-rpcd-" + std::to_string(getpid());
		fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		sockaddr_un addr{};
		addr.sun_family = AF_UNIX;
		memcpy(addr.sun_path + 1, name_.data(), name_.size());
		FUZZ_CHECK(bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
		// Serves for the life of the process.
		std::thread([this] { serve(); }).detach();
	}
	std::string address() const { return "@abstract:" + name_; }
	std::vector<std::string> take()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		std::vector<std::string> got;
		got.swap(received_);
		return got;
	}

private:
	void serve()
	{
		char buf[65536];
		for (;;) {
			sockaddr_un from{};
			socklen_t from_len = sizeof from;
			const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
			if (n < 0)
				continue;
			{
				std::lock_guard<std::mutex> lock(mutex_);
				received_.emplace_back(buf, static_cast<size_t>(n));
			}
			sendto(fd_, "OK\n", 3, 0, reinterpret_cast<sockaddr *>(&from), from_len);
		}
	}
	std::string name_;
	int fd_ = -1;
	std::mutex mutex_;
	std::vector<std::string> received_;
};

// How many calls reached the daemon, said when the run ends: a checker
// whose calls never arrive checks nothing.
struct call_counts {
	unsigned long calls = 0, reached = 0, datagrams = 0;
	~call_counts()
	{
		fprintf(stderr, "fuzz_rpcd_calls: %lu of %lu calls reached the daemon, %lu datagrams checked\n", reached,
			calls, datagrams);
		vornctl::clean_up();
	}
};

// The methods the bridge offers that talk to the daemon (the kelbctrl
// ones run a shell on this machine instead).
std::vector<const vornctl::subcommand *> methods()
{
	std::vector<const vornctl::subcommand *> out;
	int count;
	const vornctl::subcommand *table = vornctl::commands(&count);
	for (int i = 0; i < count; i++)
		if (!table[i].not_a_method && table[i].daemon)
			out.push_back(&table[i]);
	return out;
}

namespace rows = vorn::commands;

// The rows a method may send: its own, or those of the commands that run
// several (status, clients, dataelements) or choose one by their arguments
// (priority).
std::vector<const vorn::command *> rows_of(const vornctl::subcommand &c)
{
	if (strcmp(c.name, "status") == 0)
		return {&rows::role, &rows::conn_status, &rows::bh_conn_status, &rows::bh_conn_type, &rows::client_db,
			&rows::topology_dump};
	if (strcmp(c.name, "clients") == 0)
		return {&rows::client_db, &rows::topology_dump};
	if (strcmp(c.name, "dataelements") == 0)
		return {&rows::de_dump, &rows::topology_dump};
	if (strcmp(c.name, "priority") == 0)
		return {&rows::bh_priority_2, &rows::bh_priority_3};
	FUZZ_CHECK(c.row != nullptr);
	return {c.row};
}

std::string method_name(const char *command)
{
	std::string m = command;
	for (char &c : m)
		c = c == '-' ? '_' : c;
	return m;
}

// Every string and number in the input, as the texts an argument can
// become: as given, in lower case, and numbers in decimal and two hex digits.
void collect_values(json_object *v, std::set<std::string> &out)
{
	switch (json_object_get_type(v)) {
	case json_type_string: {
		std::string s(json_object_get_string(v), static_cast<size_t>(json_object_get_string_len(v)));
		out.insert(s);
		for (char &c : s)
			c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
		out.insert(s);
		return;
	}
	case json_type_int: {
		const long long n = static_cast<long long>(json_object_get_int64(v));
		char hex[32];
		snprintf(hex, sizeof hex, "%02llx", n & 0xff);
		out.insert(std::to_string(n));
		out.insert(hex);
		return;
	}
	case json_type_array:
		for (size_t i = 0; i < json_object_array_length(v); i++)
			collect_values(json_object_array_get_idx(v, i), out);
		return;
	case json_type_object: {
		json_object_object_foreach(v, key, value)
		{
			(void)key;
			collect_values(value, out);
		}
		return;
	}
	default:
		return;
	}
}

std::vector<std::string> words_of(const std::string &text)
{
	std::vector<std::string> words;
	size_t at = 0;
	while (at <= text.size()) {
		const size_t end = std::min(text.find(' ', at), text.size());
		words.push_back(text.substr(at, end - at));
		at = end + 1;
	}
	return words;
}

bool all_digits(const std::string &w)
{
	return !w.empty() && std::all_of(w.begin(), w.end(), [](char ch) { return isdigit(static_cast<unsigned char>(ch)); });
}

// vornctl's own report file: /tmp/vornctl-XXXXXX/report.
bool own_report_file(const std::string &w)
{
	return w.size() == 26 && w.rfind("/tmp/vornctl-", 0) == 0 && w.compare(19, 7, "/report") == 0;
}

// Whether text's words are row's: its own words as they are, each
// conversion filled with a value of the input, a number the bridge derives
// (a count, a length, steering's 1 or 0) or, for a dump, vornctl's own
// report file; a scan request's list of values, each followed by a blank.
bool words_match(const vorn::command &row, const std::vector<std::string> &words,
		 const std::set<std::string> &values)
{
	const std::vector<std::string> own = words_of(row.format);
	const bool listed = &row == &rows::scan_request || &row == &rows::scan_noise_request;
	if (words.size() < own.size() || (!listed && words.size() != own.size()))
		return false;
	for (size_t i = 0; i < own.size(); i++) {
		const std::string &w = words[i];
		if (own[i].find('%') == std::string::npos) {
			if (w != own[i])
				return false;
		} else if (!(values.count(w) == 1 || all_digits(w) || own_report_file(w))) {
			return false;
		}
	}
	if (!listed)
		return true;
	// The list: at least one value, each followed by a blank.
	if (words.size() < own.size() + 2 || !words.back().empty())
		return false;
	for (size_t i = own.size(); i + 1 < words.size(); i++)
		if (values.count(words[i]) != 1)
			return false;
	return true;
}

// A datagram the bridge sent for method c with these input values: the
// words and values of one of its rows, within that row's command buffer.
void check_sent(const vornctl::subcommand &c, const std::string &text, const std::set<std::string> &values)
{
	// Higher-layer data: the header's words, then the payload's raw bytes,
	// as many as the header's length says.
	std::string header = text;
	if (c.row == &rows::higher_layer) {
		size_t at = 0;
		for (int i = 0; i < 4 && at != std::string::npos; i++)
			at = text.find(' ', at == 0 ? 0 : at + 1);
		FUZZ_CHECK(at != std::string::npos);
		header = text.substr(0, at);
		const std::vector<std::string> words = words_of(header);
		FUZZ_CHECK(words.size() == 4 && words[0] == "tx_higher_layer_data");
		FUZZ_CHECK(values.count(words[1]) == 1 && values.count(words[2]) == 1);
		FUZZ_CHECK(words[3] == std::to_string(text.size() - at - 1));
	}
	for (unsigned char ch : header)
		FUZZ_CHECK(ch > ' ' ? ch < 0x7f : ch == ' ');
	if (c.row == &rows::higher_layer)
		return;
	const std::vector<std::string> words = words_of(header);
	bool matched = false;
	for (const vorn::command *row : rows_of(c))
		if (text.size() <= row->shape.text_size - 1U && words_match(*row, words, values))
			matched = true;
	FUZZ_CHECK(matched);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static ok_daemon daemon;
	static const std::vector<const vornctl::subcommand *> offered = methods();
	static call_counts counts;
	if (size == 0)
		return 0;
	const vornctl::subcommand &c = *offered[data[0] % offered.size()];
	const std::string input(reinterpret_cast<const char *>(data) + 1, size - 1);

	vornctl::use_socket(daemon.address().c_str());
	json_object *doc = vornctl::rpcd_call(method_name(c.name).c_str(), input.c_str(), input.size(), 0);
	vornctl::end_daemon();

	// Exactly one object, and one that reads back as such.
	FUZZ_CHECK(json_object_is_type(doc, json_type_object));
	FUZZ_CHECK(json_object_is_type(json_object_object_get(doc, "exit_code"), json_type_int));
	const char *printed = json_object_to_json_string_ext(doc, JSON_C_TO_STRING_PLAIN);
	json_object *again = json_tokener_parse(printed);
	FUZZ_CHECK(json_object_is_type(again, json_type_object));
	FUZZ_CHECK(strchr(printed, '\n') == nullptr);
	json_object_put(again);
	json_object_put(doc);

	std::set<std::string> values;
	json_object *args = json_tokener_parse(input.c_str());
	collect_values(args, values);
	json_object_put(args);
	const std::vector<std::string> sent = daemon.take();
	for (const std::string &text : sent)
		check_sent(c, text, values);
	counts.calls++;
	counts.reached += !sent.empty();
	counts.datagrams += sent.size();
	return 0;
}
