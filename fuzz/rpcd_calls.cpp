// The rpcd bridge's call input, which comes from web pages and remote
// agents: the first byte picks a method, the rest is its standard input.
// Whatever the bytes, the call gives exactly one JSON object, and every
// command text that reaches the daemon fits its command buffer and carries
// nothing but the row's own words and the arguments' values.
#include "daemon.h"
#include "handlers.h"

#include "support/fake_daemon.h"

#include <json-c/json.h>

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
class ok_daemon {
public:
	ok_daemon()
	{
		name_ = "vorn-fuzz-rpcd-" + std::to_string(getpid());
		fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		sockaddr_un addr{};
		addr.sun_family = AF_UNIX;
		memcpy(addr.sun_path + 1, name_.data(), name_.size());
		const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
		FUZZ_CHECK(bind(fd_, reinterpret_cast<sockaddr *>(&addr), len) == 0);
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

// The methods the bridge offers that talk to the daemon (the kelbctrl
// ones run a shell on this machine instead).
std::vector<const vornctl::subcommand *> methods()
{
	std::vector<const vornctl::subcommand *> out;
	int count;
	const vornctl::subcommand *table = vornctl::commands(&count);
	for (int i = 0; i < count; i++)
		if (!table[i].not_a_method && strcmp(table[i].name, "bh-reset") != 0 && strcmp(table[i].name, "onboard") != 0)
			out.push_back(&table[i]);
	return out;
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

// A command text the bridge sent for method c with these input values.
void check_sent(const vornctl::subcommand &c, const std::string &text, const std::set<std::string> &values)
{
	if (c.row != nullptr && c.row != &vorn::commands::higher_layer)
		FUZZ_CHECK(text.size() <= c.row->shape.text_size - 1U);
	// Higher-layer data: the header's words, then the payload's raw bytes.
	std::string header = text;
	if (c.row == &vorn::commands::higher_layer) {
		size_t at = 0;
		for (int i = 0; i < 4 && at != std::string::npos; i++)
			at = text.find(' ', at == 0 ? 0 : at + 1);
		FUZZ_CHECK(at != std::string::npos);
		header = text.substr(0, at);
	}
	for (unsigned char ch : header)
		FUZZ_CHECK(ch > ' ' ? ch < 0x7f : ch == ' ');
	const std::vector<std::string> words = words_of(header);
	const std::vector<std::string> own = c.row != nullptr ? words_of(c.row->format) : std::vector<std::string>{};
	for (size_t i = 0; i < words.size(); i++) {
		const std::string &w = words[i];
		// A scan request's list ends in a blank.
		if (w.empty()) {
			FUZZ_CHECK(i + 1 == words.size() && i > 0);
			continue;
		}
		const bool own_word = own.size() > i && own[i] == w;
		const bool own_file = w.rfind("/tmp/vornctl", 0) == 0;
		bool number = !w.empty();
		for (char ch : w)
			number = number && isdigit(static_cast<unsigned char>(ch));
		FUZZ_CHECK(own_word || own_file || values.count(w) == 1 || (number && i > 0));
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static ok_daemon daemon;
	static const std::vector<const vornctl::subcommand *> offered = methods();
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
	for (const std::string &text : daemon.take())
		check_sent(c, text, values);
	return 0;
}
