// SPDX-License-Identifier: MIT
// The replay's reader of pcapng: every block's length checked against its
// type's least before its fields are read, captures that are not ours
// refused, time stamps that 64-bit nanoseconds cannot hold refused, each
// said as "pcapng at byte N: ...".
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "pcapng_bytes.h"
#include "pcapng_file.h"

namespace {

using vorn_sim::parse_pcapng;
using vorn_sim::pcapng_file;
using namespace vorn_test::pcapng_bytes;

// A block of type given by hand: its length field says len, and the
// bytes that follow are the rest of the capture.
std::string cut_block(std::uint32_t type, std::uint32_t len, const std::string &after = "")
{
	return le32(type) + le32(len) + after;
}

std::string refusal(const std::string &bytes)
{
	try {
		parse_pcapng(bytes);
	} catch (const std::runtime_error &e) {
		return e.what();
	}
	return "(accepted)";
}

struct refused_case {
	const char *what;
	std::string bytes;
	std::string said;
};

TEST(Pcapng, RefusesWhatIsCutMalformedOrNotOursNamingTheByte)
{
	const std::string head = section() + interface();
	const std::string at = std::to_string(head.size());
	const std::vector<refused_case> cases = {
		// The last block a short packet block: its fields would lie past the end.
		{"a packet block of 12 bytes last", head + block(6, ""),
		 "pcapng at byte " + at + ": a packet block of 12 bytes, shorter than its least 32"},
		{"a packet block of 28 bytes", head + block(6, std::string(16, '\0')),
		 "pcapng at byte " + at + ": a packet block of 28 bytes, shorter than its least 32"},
		{"an interface block of 16 bytes", section() + block(1, std::string(4, '\0')),
		 "pcapng at byte " + std::to_string(section().size()) +
			 ": an interface block of 16 bytes, shorter than its least 20"},
		{"a section header of 24 bytes", block(0x0a0d0d0a, le32(0x1a2b3c4d) + std::string(8, '\0')),
		 "pcapng at byte 0: a section header of 24 bytes, shorter than its least 28"},
		{"a block cut in its header", head + cut_block(6, 32).substr(0, 8),
		 "pcapng at byte " + at + ": a block cut after 8 bytes"},
		{"a block longer than the file", head + cut_block(6, 36, std::string(20, '\0')),
		 "pcapng at byte " + at + ": a packet block of 36 bytes, not a multiple of 4 or past the end"},
		{"a block whose two lengths differ", head + packet("GET role").replace(48, 4, le32(56)),
		 "pcapng at byte " + at + ": a packet block whose two lengths differ"},
		{"packet bytes past their block",
		 head + block(6, le32(0) + le32(0) + le32(1) + le32(5) + le32(5) + std::string(4, 'x')),
		 "pcapng at byte " + at + ": a packet of 5 bytes runs past its block"},
		{"an option past its block", section() + block(1, le16(147) + le16(0) + le32(0) + le16(2) + le16(8)),
		 "pcapng at byte " + std::to_string(section().size() + 16) + ": option 2 of 8 bytes runs past its block"},
		{"a packet of no interface", head + packet("x", 1, 1),
		 "pcapng at byte " + at + ": a packet of interface 1, which no block before it describes"},
		{"an Ethernet interface", section() + interface(1),
		 "pcapng at byte " + std::to_string(section().size()) +
			 ": interface 0 is of link type 1, not USER0 (147) as vornctl writes"},
		{"a binary time-stamp resolution", section() + interface(147, "\x80"),
		 "pcapng at byte " + std::to_string(section().size()) +
			 ": time-stamp resolution 0x80 is none of 10^-0 to 10^-19 s"},
		{"a resolution finer than 10^-19 s", section() + interface(147, "\x14"),
		 "pcapng at byte " + std::to_string(section().size()) +
			 ": time-stamp resolution 0x14 is none of 10^-0 to 10^-19 s"},
		{"an if_tsresol of two bytes", section() + interface(147, std::string("\x09\x00", 2)),
		 "pcapng at byte " + std::to_string(section().size() + 28) + ": if_tsresol of 2 bytes, not 1"},
		{"a second section", head + section(), "pcapng at byte " + at + ": a second section; a capture of vornctl's has one"},
		{"a big-endian section", std::string("\x0a\x0d\x0d\x0a\x00\x00\x00\x1c\x1a\x2b\x3c\x4d", 12) +
						 std::string(12, '\0') + le32(28),
		 "pcapng at byte 0: no little-endian section header first"},
	};
	for (const refused_case &c : cases)
		EXPECT_EQ(refusal(c.bytes), c.said) << c.what;
}

// What lies on the edge of each refusal is read: the least lengths, a
// packet or an option that fills its block to the trailer, a bare block of
// another type at the end.
TEST(Pcapng, ReadsWhatFillsItsBlockExactly)
{
	const std::string head = section() + interface();
	const std::string fields = le32(0) + le32(0) + le32(7);
	EXPECT_EQ(parse_pcapng(head + block(6, std::string(20, '\0'))).packets.size(), 1u);
	EXPECT_EQ(parse_pcapng(section() + block(1, le16(147) + le16(0) + le32(0))).interfaces.size(), 1u);
	EXPECT_EQ(parse_pcapng(head + block(6, fields + le32(4) + le32(4) + "abcd")).packets.at(0).data, "abcd");
	EXPECT_EQ(parse_pcapng(section() + block(1, le16(147) + le16(0) + le32(0) + le16(2) + le16(4) + "abcd"))
			  .interfaces.at(0)
			  .name,
		  "abcd");
	EXPECT_EQ(parse_pcapng(head + block(0x99, "")).packets.size(), 0u);
	const pcapng_file f = parse_pcapng(head + packet("GET role", 7, 0, 1));
	EXPECT_EQ(f.packets.at(0).flags, 1u);
	EXPECT_EQ(f.packets.at(0).ns, 7);
	EXPECT_EQ(refusal(head + block(6, fields + le32(0) + le32(0) + option(2, std::string(2, '\0')) + le32(0))),
		  "pcapng at byte " + std::to_string(head.size() + 28) + ": epb_flags of 2 bytes, not 4");
}

struct stamp_case {
	const char *tsresol;
	std::uint64_t stamp;
	std::int64_t ns; // -1: refused
};

// A time stamp whose nanoseconds 64 bits (signed) cannot hold is refused;
// the largest that they hold is read.
TEST(Pcapng, TimeStampsInNanosecondsUpToTheLargestTheyHold)
{
	const std::vector<stamp_case> cases = {
		{"\x09", 1, 1},
		{"\x09", INT64_MAX, INT64_MAX},
		{"\x09", std::uint64_t(1) << 63, -1},
		{"\x00", 9223372036, 9223372036000000000},
		{"\x00", 9223372037, -1},
		{"\x00", std::uint64_t(1) << 63, -1},
		{"\x06", 1500, 1500000},
		{"\x0c", 1500, 1},
		{"\x13", UINT64_MAX, 1844674407}, // 10^-19 s
	};
	for (const stamp_case &c : cases) {
		SCOPED_TRACE(std::to_string(c.tsresol[0]) + " " + std::to_string(c.stamp));
		const std::string bytes = section() + interface(147, std::string(c.tsresol, 1)) + packet("x", c.stamp);
		if (c.ns < 0) {
			EXPECT_NE(refusal(bytes).find("does not fit in 64-bit nanoseconds"), std::string::npos)
				<< refusal(bytes);
		} else {
			EXPECT_EQ(parse_pcapng(bytes).packets.at(0).ns, c.ns);
		}
	}
}

} // namespace
