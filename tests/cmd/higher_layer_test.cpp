// SPDX-License-Identifier: MIT
#include "connection.h"

#include <optional>

namespace {

using vorn_test::connected_ok;

constexpr size_t datagram_limit = 4096;
// One byte less than a datagram, so even a cut header leaves room for 4096 - 4095 = 1 payload
// byte.
constexpr size_t longest_header = datagram_limit - 1;

struct payload_case {
	const char *name;
	std::string a;
	std::string b;
	std::string len_text;
	// Zero differs from none: the header is then still sent, with no payload behind it.
	std::optional<size_t> payload_sent; // none: refused, nothing sent
};

void PrintTo(const payload_case &c, std::ostream *os)
{
	*os << c.name;
}

// Every byte value, NUL first, so that a copy that stops at a NUL shows.
std::string payload_pattern()
{
	// As long as a whole datagram, so every length the cases expect to be accepted, 4066 at most,
	// lies inside it.
	std::string p(datagram_limit, '\0');
	for (size_t i = 0; i < p.size(); i++)
		p[i] = static_cast<char>(i & 0xff);
	return p;
}

// Defined ahead of the cases because they copy it during initialisation, which follows the order
// of definition within a file.
const std::string long_text(5000, 'a');

const payload_case payload_cases[] = {
	{"three_bytes", "x", "y", "3", 3},
	{"zero_length_sends_header_alone", "x", "y", "0", 0},
	{"no_digits_sends_header_alone", "x", "y", "abc", 0},
	{"trailing_letters_ignored_in_length", "x", "y", "12ab", 12},
	{"leading_space_skipped", "x", "y", " 5", 5},
	// A 30-byte header ("tx_higher_layer_data x y 4066 ") leaves 4066 bytes.
	{"exactly_the_limit", "x", "y", "4066", 4066},
	{"one_byte_over_the_limit", "x", "y", "4067", std::nullopt},
	{"negative", "x", "y", "-1", std::nullopt},
	{"int_max", "x", "y", "2147483647", std::nullopt},
	// 2^32 + 1: a reader that wraps would find 1, which fits.
	{"wrapping_length", "x", "y", "4294967297", std::nullopt},
	{"far_out_of_range", "x", "y", "99999999999999999999", std::nullopt},
	{"int_min", "x", "y", "-2147483648", std::nullopt},
	// The header is cut at 4095 characters: one payload byte still fits.
	{"cut_header_leaves_one_byte", long_text, "y", "1", 1},
	{"cut_header_refuses_two_bytes", long_text, "y", "2", std::nullopt},
};

class TxHigherLayerData : public connected_ok,
			     public ::testing::WithParamInterface<payload_case> {};

TEST_P(TxHigherLayerData, SendsHeaderAndPayloadInOneDatagramOrNothing)
{
	const payload_case &c = GetParam();
	const std::string payload = payload_pattern();

	const int rc = vorn_interface_tx_higher_layer_data(ctrl, c.a.c_str(), c.b.c_str(),
							   c.len_text.c_str(), payload.data());
	const std::vector<std::string> sent = sent_so_far();
	// A refusal must show in both the result and the daemon's record: a cut-down payload sent
	// along with a failure code would fail here.
	if (!c.payload_sent) {
		EXPECT_EQ(rc, VORN_FAILED);
		EXPECT_TRUE(sent.empty());
		return;
	}
	// The cut applies to the header text only. With the 5000-character argument it ends inside
	// that argument, so the second argument and the length text are not sent, yet the payload
	// still follows at byte 4095.
	const std::string header =
		("tx_higher_layer_data " + c.a + " " + c.b + " " + c.len_text + " ").substr(0, longest_header);
	EXPECT_EQ(rc, 0);
	// Stops the test here when nothing was sent, since the lines below index the first datagram.
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_LE(sent[0].size(), datagram_limit);
	EXPECT_EQ(sent[0], header + payload.substr(0, *c.payload_sent));
}

INSTANTIATE_TEST_SUITE_P(Cases, TxHigherLayerData, ::testing::ValuesIn(payload_cases),
			 [](const auto &info) { return std::string(info.param.name); });

// Spells the datagram out as a literal instead of building it as the cases above do: a 27-byte
// header and 3 payload bytes. The explicit 30 keeps the NUL inside the payload, where a plain C
// string would end.
TEST(TxHigherLayerDataHeader, IsThirtyBytesForThreeBytesOfPayload)
{
	vorn_test::fake_endpoint endpoint;
	endpoint.set_default(vorn_test::answer_with(""));
	vorn_interface_ctrl *ctrl = vorn_interface_ctrl_open(endpoint.address().c_str());
	ASSERT_NE(ctrl, nullptr);
	EXPECT_EQ(vorn_interface_tx_higher_layer_data(ctrl, "x", "y", "3", "\x01\0\x02"), 0);
	vorn_interface_ctrl_close(ctrl);
	EXPECT_EQ(endpoint.received(),
		  std::vector<std::string>{std::string("tx_higher_layer_data x y 3 \x01\0\x02", 30)});
}

} // namespace
