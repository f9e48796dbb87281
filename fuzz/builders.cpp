// SPDX-License-Identifier: MIT
// The two builders that take more than a format: the scan-list requests
// (any number of elements, cut at 199 characters) and the higher-layer
// datagram (a text header cut at 4095 characters, then the raw payload,
// 4096 bytes at most).
//
// Input: a mode byte (scan request, noise request, higher-layer data), a
// stretch byte, then NUL-separated pieces.
//  - Scan requests: the stretch byte, as a signed value, is the count; the
//    pieces are the elements (reused in turn when there are fewer). The
//    array holds exactly max(count, 1) pointers, each element a heap block
//    that ends at its NUL.
//  - Higher-layer data: pieces one to three are the texts (the first one
//    stretched by 16 times the stretch byte in 'a's, to reach the header's
//    cut), everything after the third NUL is the payload, in a heap block of
//    exactly the length the length text names.
// The datagram sent is compared with one built here with std::string.
#include "support/fake_daemon.h"

#include <memory>
#include <optional>

using vorn_fuzz::exact_buffer;
using vorn_fuzz::exact_text;
using vorn_fuzz::fake_daemon;

namespace {

constexpr size_t scan_text_limit = 199;
constexpr size_t header_limit = 4095;
constexpr size_t datagram_limit = 4096;

// Sends the call's datagram (or nothing) and checks result and bytes.
template <typename Call>
void check_call(const Call &call, const std::optional<std::string> &expected_sent, int expected_rc)
{
	fake_daemon daemon;
	daemon.preload("OK");
	const int rc = call(daemon.ctrl());
	const std::vector<std::string> sent = daemon.sent();
	FUZZ_CHECK(rc == expected_rc);
	FUZZ_CHECK(sent.size() == (expected_sent ? 1u : 0u));
	if (expected_sent)
		FUZZ_CHECK(sent[0] == *expected_sent);
	FUZZ_CHECK(daemon.drop_unread() == (expected_sent ? 0u : 1u));
}

void fuzz_scan_request(const char *word, bool noise, int count, const std::vector<std::string> &pieces)
{
	const size_t elements = count > 1 ? static_cast<size_t>(count) : 1;
	std::vector<std::unique_ptr<exact_text>> blocks;
	exact_buffer array(elements * sizeof(const char *));
	auto **args = reinterpret_cast<const char **>(array.data());
	std::string expected = std::string(word) + " ";
	for (size_t i = 0; i < elements; i++) {
		const std::string &element = pieces[i % pieces.size()];
		blocks.push_back(std::make_unique<exact_text>(element));
		args[i] = blocks.back()->get();
		expected += element + " ";
	}
	check_call(
		[&](vorn_interface_ctrl *c) {
			return noise ? vorn_interface_off_ch_scan_req_noise(c, count, args)
				     : vorn_interface_off_ch_scan_req(c, count, args);
		},
		expected.substr(0, scan_text_limit), 0);
}

void fuzz_higher_layer(uint8_t stretch, const std::string &rest)
{
	std::vector<std::string> texts;
	size_t start = 0;
	for (int i = 0; i < 3; i++) {
		const size_t nul = rest.find('\0', start);
		texts.push_back(rest.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
		start = nul == std::string::npos ? rest.size() : nul + 1;
	}
	texts[0] += std::string(16u * stretch, 'a');
	const std::string source = rest.substr(start);

	// A length outside the int range is refused like a negative one.
	const std::optional<int> length = vorn_fuzz::decimal_value(texts[2]);
	const bool readable = length && *length >= 0 && static_cast<size_t>(*length) <= datagram_limit;
	// Only a length that could fit is read: any other payload is 0 bytes.
	const size_t payload_size = readable ? static_cast<size_t>(*length) : 0;
	exact_buffer payload(payload_size, 0);
	for (size_t i = 0; i < payload_size && !source.empty(); i++)
		payload.data()[i] = static_cast<uint8_t>(source[i % source.size()]);

	const std::string header =
		("tx_higher_layer_data " + texts[0] + " " + texts[1] + " " + texts[2] + " ").substr(0, header_limit);
	std::optional<std::string> expected;
	if (readable && header.size() + payload_size <= datagram_limit)
		expected = header + payload.contents();

	const exact_text a(texts[0]), b(texts[1]), len_text(texts[2]);
	check_call(
		[&](vorn_interface_ctrl *c) {
			return vorn_interface_tx_higher_layer_data(c, a.get(), b.get(), len_text.get(),
								   payload.data());
		},
		expected, expected ? 0 : -1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	vorn_fuzz::input_reader input(data, size);
	const uint8_t mode = input.byte();
	const uint8_t stretch = input.byte();
	const std::string rest = input.rest();

	switch (mode % 3) {
	case 0:
		fuzz_scan_request("off_ch_scan_req", false, static_cast<int8_t>(stretch),
				  vorn_fuzz::split(rest, std::string_view("\0", 1)));
		break;
	case 1:
		fuzz_scan_request("get_ch_scan_noise", true, static_cast<int8_t>(stretch),
				  vorn_fuzz::split(rest, std::string_view("\0", 1)));
		break;
	default:
		fuzz_higher_layer(stretch, rest);
		break;
	}
	return 0;
}
