// SPDX-License-Identifier: MIT
#include "connection.h"

#include <optional>

namespace {

using vorn_test::connected_ok;

struct priority_case {
	const char *name;
	const char *p1;
	const char *p2;
	const char *p3;
	std::optional<std::string> sent; // none: refused, nothing sent
};

void PrintTo(const priority_case &c, std::ostream *os)
{
	*os << c.name;
}

// The number after bh_priority counts the values that follow: 2 when p3 is null, 3 otherwise, even
// for an empty p3. Values 0 to 3 pass; 4 and -1 test the two edges of that range.
const priority_case priority_cases[] = {
	{"two_priorities", "1", "2", nullptr, "bh_priority 2 1 2"},
	{"three_priorities", "0", "3", "1", "bh_priority 3 0 3 1"},
	{"four_first", "4", "0", "0", std::nullopt},
	{"four_second", "0", "4", nullptr, std::nullopt},
	{"four_third", "0", "0", "4", std::nullopt},
	{"minus_one_first", "-1", "0", nullptr, std::nullopt},
	{"minus_one_second", "0", "-1", "0", std::nullopt},
	{"minus_one_third", "0", "0", "-1", std::nullopt},
	{"letters_count_as_zero", "ab", "x1", nullptr, "bh_priority 2 0 0"},
	{"leading_white_space_skipped", " 2", "\t\n1", nullptr, "bh_priority 2 2 1"},
	{"trailing_letter_ignored", "3a", "0", nullptr, "bh_priority 2 3 0"},
	{"signs_taken", "+2", "-0", nullptr, "bh_priority 2 2 0"},
	{"empty_third_counts_as_zero", "1", "2", "", "bh_priority 3 1 2 0"},
	{"null_first", nullptr, "1", "1", std::nullopt},
	{"null_second", "1", nullptr, "1", std::nullopt},
	// 2^32 + 1 and 2^32 + 3: a reader that wraps would find 1 and 3.
	{"wrapping_first", "4294967297", "0", nullptr, std::nullopt},
	{"wrapping_third", "0", "0", "4294967299", std::nullopt},
	{"far_out_of_range", "99999999999999999999", "0", nullptr, std::nullopt},
	{"int_min", "-2147483648", "0", nullptr, std::nullopt},
};

class SetBhPriority : public connected_ok,
			public ::testing::WithParamInterface<priority_case> {};

TEST_P(SetBhPriority, SendsValidatedPrioritiesOrNothing)
{
	const priority_case &c = GetParam();
	const int rc = vorn_interface_set_bh_priority(ctrl, c.p1, c.p2, c.p3);
	const std::vector<std::string> sent = sent_so_far();
	if (c.sent) {
		EXPECT_EQ(rc, 0);
		// Comparing the whole list also catches a command that is sent twice.
		EXPECT_EQ(sent, std::vector<std::string>{*c.sent});
	} else {
		EXPECT_EQ(rc, VORN_FAILED);
		EXPECT_TRUE(sent.empty());
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, SetBhPriority, ::testing::ValuesIn(priority_cases),
			 [](const auto &info) { return std::string(info.param.name); });

} // namespace
