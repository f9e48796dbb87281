// SPDX-License-Identifier: MIT
// Byte helpers that vornctl, vornd-sim and their tests share: hex and
// escaped forms of bytes, hardware addresses, little-endian numbers. They
// write into the caller's buffers and need nothing but libc.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vorn_tools {

constexpr size_t mac_text_size = 18; // "aa:bb:cc:dd:ee:ff" and its NUL

// "aa:bb:cc:dd:ee:ff" from 6 bytes, into out (mac_text_size bytes).
void format_mac(char *out, const uint8_t *mac);

// Parses "aa:bb:cc:dd:ee:ff" (hex digits of either case); false when
// malformed.
bool parse_mac(const char *text, uint8_t mac[6]);

// A byte of a one-word value: printable ASCII without the blank, 0x21 to 0x7e.
inline bool is_word_byte(unsigned char c)
{
	return c >= 0x21 && c <= 0x7e;
}

// Lowercase hex digit pairs of n bytes, no separator, NUL-ended; out holds
// 2 * n + 1 bytes.
void hex_bytes(char *out, const void *bytes, size_t n);

// The length of the valid UTF-8 sequence at bytes (n of them): 1 to 4, or 0
// when they begin with none (a stray byte, an overlong form, a surrogate).
size_t utf8_length(const void *bytes, size_t n);

// U+FFFD, which stands for a byte that begins no UTF-8 sequence.
constexpr char utf8_replacement[] = "\xef\xbf\xbd";

// n bytes (an SSID, which may hold any) as valid UTF-8 into out: each byte
// that begins no valid sequence becomes utf8_replacement. out holds 3 * n
// + 1 bytes; returns the length written before its NUL.
size_t repair_utf8(char *out, const void *bytes, size_t n);

// A UTF-8 sequence of len bytes that encodes one of U+0080 to U+009F,
// which terminals take as controls as much as the C0 ones.
inline bool c1_control(const void *bytes, size_t len)
{
	const auto *b = static_cast<const uint8_t *>(bytes);
	return len == 2 && b[0] == 0xc2 && b[1] < 0xa0;
}

// How escape_text treats what it may keep.
enum escape_flags : unsigned {
	keep_lines = 1, // line feeds and tabs as they are (a report's text)
	keep_utf8 = 2,  // valid UTF-8 as it is, but for the C1 controls U+0080 to U+009F
};

// Bytes from the daemon made safe for a terminal: printable ASCII as it is,
// \n \r \t \\ and \xNN for the rest (so that a backslash of the daemon's
// never reads as an escape), with what flags keep. NUL-ended; out holds at
// most 4 * n + 1 bytes; returns the length written.
size_t escape_text(char *out, const void *bytes, size_t n, unsigned flags);

// One printable ASCII line: escape_text without keeping anything.
inline size_t escape_bytes(char *out, const void *bytes, size_t n)
{
	return escape_text(out, bytes, n, 0);
}

// Hex digit pairs, blanks and ':' allowed between pairs, into out (cap
// bytes); the count in *len. False when malformed or longer than cap.
bool parse_hex(const char *text, uint8_t *out, size_t cap, size_t *len);

inline uint16_t read_le16(const uint8_t *p)
{
	return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t read_le32(const uint8_t *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
	       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void write_le16(uint8_t *p, uint16_t v)
{
	p[0] = static_cast<uint8_t>(v);
	p[1] = static_cast<uint8_t>(v >> 8);
}

inline void write_le32(uint8_t *p, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace vorn_tools
