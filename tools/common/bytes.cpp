// SPDX-License-Identifier: MIT
#include "bytes.h"

#include <stdio.h>
#include <string.h>

namespace vorn_tools {

namespace {

// Turns raw bytes into text and back: hex pairs, hardware addresses, and text that is repaired or
// escaped. Both parsers read their digits through hex_pair, and both text writers ask utf8_length
// where a sequence ends, moving on by its length or by a single byte. No state is kept between
// calls, and the caller must provide buffers large enough for the output.
constexpr char hex_digits[] = "0123456789abcdef";

int hex_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

// The pair of hex digits at text; false when either is not one.
bool hex_pair(const char *text, uint8_t *value)
{
	const int hi = hex_value(text[0]);
	// The second character is read only after a valid first one, so a text that ends here is not
	// read past its NUL.
	const int lo = hi < 0 ? -1 : hex_value(text[1]);
	if (lo < 0)
		return false;
	*value = static_cast<uint8_t>(hi << 4 | lo);
	return true;
}

} // namespace

void format_mac(char *out, const uint8_t *mac)
{
	snprintf(out, mac_text_size, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
		 mac[5]);
}

bool parse_mac(const char *text, uint8_t mac[6])
{
	// The exact length keeps every fixed offset below inside the text.
	if (strlen(text) != mac_text_size - 1)
		return false;
	for (int i = 0; i < 6; i++) {
		// Pairs start at offsets 0, 3, 6 up to 15; a failure leaves the earlier bytes of mac
		// already written.
		if (!hex_pair(text + 3 * i, &mac[i]))
			return false;
		if (i < 5 && text[3 * i + 2] != ':')
			return false;
	}
	return true;
}

void hex_bytes(char *out, const void *bytes, size_t n)
{
	const auto *b = static_cast<const uint8_t *>(bytes);
	for (size_t i = 0; i < n; i++) {
		*out++ = hex_digits[b[i] >> 4];
		*out++ = hex_digits[b[i] & 15];
	}
	*out = '\0';
}

size_t utf8_length(const void *bytes, size_t n)
{
	const auto *b = static_cast<const uint8_t *>(bytes);
	if (n == 0)
		return 0;
	if (b[0] < 0x80)
		return 1;
	// The lead byte gives the length and the smallest second byte that
	// avoids an overlong form, a surrogate or a code point above U+10FFFF.
	size_t len;
	uint8_t lo = 0x80, hi = 0xbf;
	if (b[0] >= 0xc2 && b[0] <= 0xdf) {
		len = 2;
	} else if (b[0] >= 0xe0 && b[0] <= 0xef) {
		len = 3;
		lo = b[0] == 0xe0 ? 0xa0 : 0x80;
		hi = b[0] == 0xed ? 0x9f : 0xbf;
	} else if (b[0] >= 0xf0 && b[0] <= 0xf4) {
		len = 4;
		lo = b[0] == 0xf0 ? 0x90 : 0x80;
		hi = b[0] == 0xf4 ? 0x8f : 0xbf;
	} else {
		return 0;
	}
	// The length is tested first, so a sequence cut off by the end of the input gives 0 without
	// reading beyond it.
	if (n < len || b[1] < lo || b[1] > hi)
		return 0;
	for (size_t i = 2; i < len; i++)
		if (b[i] < 0x80 || b[i] > 0xbf)
			return 0;
	return len;
}

size_t repair_utf8(char *out, const void *bytes, size_t n)
{
	const auto *b = static_cast<const char *>(bytes);
	size_t o = 0;
	for (size_t i = 0; i < n;) {
		const size_t len = utf8_length(b + i, n - i);
		const char *from = len > 0 ? b + i : utf8_replacement;
		const size_t copied = len > 0 ? len : sizeof utf8_replacement - 1;
		memcpy(out + o, from, copied);
		o += copied;
		// Skipping one byte lets the next be tried as a start: e2 82 41 becomes two replacements,
		// then "A".
		i += len > 0 ? len : 1;
	}
	out[o] = '\0';
	return o;
}

namespace {

char *escape_byte(char *out, uint8_t c)
{
	const char *named = c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : c == '\\' ? "\\\\" : nullptr;
	if (named != nullptr) {
		memcpy(out, named, 2);
		return out + 2;
	}
	out[0] = '\\';
	out[1] = 'x';
	out[2] = hex_digits[c >> 4];
	out[3] = hex_digits[c & 15];
	return out + 4;
}

} // namespace

size_t escape_text(char *out, const void *bytes, size_t n, unsigned flags)
{
	const auto *b = static_cast<const uint8_t *>(bytes);
	char *start = out;
	for (size_t i = 0; i < n;) {
		const uint8_t c = b[i];
		const size_t len = (flags & keep_utf8) != 0 && c >= 0x80 ? utf8_length(b + i, n - i) : 0;
		if ((c >= 0x20 && c < 0x7f && c != '\\') || ((flags & keep_lines) != 0 && (c == '\n' || c == '\t'))) {
			*out++ = static_cast<char>(c);
			i++;
		} else if (len > 0 && !c1_control(b + i, len)) {
			memcpy(out, b + i, len);
			out += len;
			i += len;
		} else {
			// Only this byte is consumed: under keep_utf8, c2 85 gives \xc2, then 85, which starts
			// no sequence, gives \x85.
			out = escape_byte(out, c);
			i++;
		}
	}
	*out = '\0';
	return static_cast<size_t>(out - start);
}

bool parse_hex(const char *text, uint8_t *out, size_t cap, size_t *len)
{
	size_t n = 0;
	while (*text != '\0') {
		if (*text == ' ' || *text == ':') {
			text++;
			continue;
		}
		// The capacity is checked before hex_pair can write to out[n]. Separators cannot split a
		// pair, so "a:b" fails, while an empty text succeeds with a count of 0.
		if (n == cap || !hex_pair(text, &out[n]))
			return false;
		n++;
		text += 2;
	}
	*len = n;
	return true;
}

} // namespace vorn_tools
