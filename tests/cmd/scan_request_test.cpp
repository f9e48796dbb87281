// SPDX-License-Identifier: MIT
#include "connection.h"

namespace {

using vorn_test::connected_ok;

constexpr size_t longest_request = 199;

struct request_case {
	const char *name;
	bool noise;
	int count;
	// Kept apart from count, so that a row can pass a count smaller than the list, zero or
	// negative.
	std::vector<std::string> args;
	std::string sent;
};

void PrintTo(const request_case &c, std::ostream *os)
{
	*os << c.name;
}

std::string repeated(char c, size_t n)
{
	return std::string(n, c);
}

// What a list that does not fit puts on the wire: its first 199 characters.
std::string cut(const std::string &text)
{
	return text.substr(0, longest_request);
}

// These strings must stay above the table, which is built from them at start-up in order of
// definition.
const std::string x100 = repeated('x', 100);
const std::string y100 = repeated('y', 100);
// Fills the text exactly: 16 characters of command, 100 x's, a blank, 81 y's and a blank make 199,
// so nothing of the third element fits.
const std::string y81 = repeated('y', 81);
const std::string z250 = repeated('z', 250);

const request_case request_cases[] = {
	{"three_elements", false, 3, {"a", "b", "c"}, "off_ch_scan_req a b c "},
	{"count_one_sends_first_only", false, 1, {"a", "b"}, "off_ch_scan_req a "},
	{"count_zero_sends_first_only", false, 0, {"a", "b"}, "off_ch_scan_req a "},
	{"negative_count_sends_first_only", false, -3, {"a", "b"}, "off_ch_scan_req a "},
	{"noise_word", true, 2, {"a", "b"}, "get_ch_scan_noise a b "},
	{"empty_element_adds_a_blank", false, 3, {"a", "", "b"}, "off_ch_scan_req a  b "},
	{"element_spaces_unchanged", false, 2, {"a b", "c"}, "off_ch_scan_req a b c "},
	{"cut_inside_an_element", false, 3, {x100, y100, "c"},
	 cut("off_ch_scan_req " + x100 + " " + y100 + " c ")},
	{"cut_inside_the_first_element", true, 2, {z250, "b"}, cut("get_ch_scan_noise " + z250)},
	{"full_text_leaves_no_room", false, 3, {x100, y81, "c"},
	 "off_ch_scan_req " + x100 + " " + y81 + " "},
};

class OffChScanRequest : public connected_ok,
			    public ::testing::WithParamInterface<request_case> {};

TEST_P(OffChScanRequest, SendsElementsEachFollowedByOneBlank)
{
	const request_case &c = GetParam();
	std::vector<const char *> args;
	// Taken by reference because the stored pointers must outlive the loop; a copy would leave
	// them dangling.
	for (const std::string &a : c.args)
		args.push_back(a.c_str());

	const int rc = c.noise ? vorn_interface_off_ch_scan_req_noise(ctrl, c.count, args.data())
			       : vorn_interface_off_ch_scan_req(ctrl, c.count, args.data());
	EXPECT_EQ(rc, 0);
	// Checks the table itself: a row that expects more than the limit is a mistake in the row.
	EXPECT_LE(c.sent.size(), longest_request);
	EXPECT_EQ(sent_so_far(), std::vector<std::string>{c.sent});
}

INSTANTIATE_TEST_SUITE_P(Cases, OffChScanRequest, ::testing::ValuesIn(request_cases),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
