// SPDX-License-Identifier: MIT
// The relative clock on a normal kernel, the bounded string copy, the
// constant-time compare and the heap copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

#include "vorn_interface.h"

namespace {

TEST(OsGetReltime, ReadsTheBootTimeClockWithMicrosecondsInRange)
{
	timespec before{}, after{};
	// Both start out of range, so a call that returned 0 without filling them in would fail the
	// checks below.
	os_reltime t{-1, -1};

	ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &before), 0);
	ASSERT_EQ(os_get_reltime(&t), 0);
	ASSERT_EQ(clock_gettime(CLOCK_BOOTTIME, &after), 0);

	EXPECT_GE(t.usec, 0);
	EXPECT_LE(t.usec, 999999);
	const long long us = t.sec * 1000000LL + t.usec;
	// The two direct readings bracket the call. Dividing by 1000 rounds down to whole
	// microseconds, as 1999 ns becomes 1, so the bounds stay valid for a t that was truncated the
	// same way.
	EXPECT_GE(us, before.tv_sec * 1000000LL + before.tv_nsec / 1000);
	EXPECT_LE(us, after.tv_sec * 1000000LL + after.tv_nsec / 1000);
}

struct strlcpy_case {
	const char *name;
	const char *src;
	size_t size;
	std::string expected_dest; // the whole 10-byte destination afterwards
};

void PrintTo(const strlcpy_case &c, std::ostream *os)
{
	*os << c.name;
}

class OsStrlcpyTest : public ::testing::TestWithParam<strlcpy_case> {};

TEST_P(OsStrlcpyTest, CopiesWhatFitsAndReturnsTheSourceLength)
{
	const strlcpy_case &c = GetParam();
	char dest[10];
	// The filler makes each byte the copy leaves alone visible in the comparison, including those
	// past size.
	memset(dest, '#', sizeof dest);

	EXPECT_EQ(os_strlcpy(dest, c.src, c.size), strlen(c.src));
	EXPECT_EQ(std::string(dest, sizeof dest), c.expected_dest);
}

using namespace std::string_literals;

// The s suffix keeps the characters after an embedded NUL in the expected text. With size 7, six
// characters and the NUL are written and three fillers remain, while the return value is still 7.
INSTANTIATE_TEST_SUITE_P(Cases, OsStrlcpyTest,
	::testing::Values(strlcpy_case{"size_0_writes_nothing", "abcdefg", 0, "##########"},
			  strlcpy_case{"size_1_writes_only_nul", "abcdefg", 1, "\0#########"s},
			  strlcpy_case{"size_7_cuts_one", "abcdefg", 7, "abcdef\0###"s},
			  strlcpy_case{"size_8_fits_exactly", "abcdefg", 8, "abcdefg\0##"s},
			  strlcpy_case{"short_source_stops_after_its_nul", "ab", 8, "ab\0#######"s},
			  strlcpy_case{"empty_source", "", 8, "\0#########"s},
			  strlcpy_case{"empty_source_size_0", "", 0, "##########"}),
	[](const auto &info) { return std::string(info.param.name); });

struct memcmp_case {
	const char *name;
	std::string a, b;
	int expected;
};

void PrintTo(const memcmp_case &c, std::ostream *os)
{
	*os << c.name;
}

class OsMemcmpConstTest : public ::testing::TestWithParam<memcmp_case> {};

TEST_P(OsMemcmpConstTest, OrsTheDifferencesOfEveryByte)
{
	const memcmp_case &c = GetParam();
	// One length serves both buffers, so a shorter b would be read past its end.
	ASSERT_EQ(c.a.size(), c.b.size());
	EXPECT_EQ(os_memcmp_const(c.a.data(), c.b.data(), c.a.size()), c.expected);
}

// The expected value is the OR of the XORs: 0x01 from the first byte and 0x80 from the last give
// 0x81, and 'd' ^ 'e' is 1.
INSTANTIATE_TEST_SUITE_P(Cases, OsMemcmpConstTest,
	::testing::Values(memcmp_case{"length_0", "", "", 0}, memcmp_case{"equal", "abc\0\xff"s, "abc\0\xff"s, 0},
			  memcmp_case{"last_byte_differs", "abcd", "abce", 'd' ^ 'e'},
			  // A first-difference compare would stop after byte 0.
			  memcmp_case{"first_and_last_differ", "\x01xx\x80"s, "\x00xx\x00"s, 0x81},
			  memcmp_case{"high_bytes_give_1_to_255_not_negative", "\xff"s, "\x00"s, 255}),
	[](const auto &info) { return std::string(info.param.name); });

TEST(OsMemcmpConst, Length0IgnoresTheBytes)
{
	EXPECT_EQ(os_memcmp_const("a", "b", 0), 0);
}

TEST(OsMemdup, CopiesIntoANewBlock)
{
	// The NUL in the middle would end a string copy after 'a'; memcmp checks all four bytes.
	const char src[] = {'a', '\0', 'b', '\xff'};
	void *copy = os_memdup(src, sizeof src);
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy, static_cast<const void *>(src));
	EXPECT_EQ(memcmp(copy, src, sizeof src), 0);
	free(copy);
}

TEST(OsMemdup, Length0CopiesNothing)
{
	// Under the undefined-behaviour sanitizer a copy from a null source
	// would be reported even for zero bytes.
	free(os_memdup(nullptr, 0));
}

} // namespace
