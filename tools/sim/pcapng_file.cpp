/*
 * Reads a whole little-endian pcapng capture from memory in one pass, checking both length fields
 * of a block before its body is used. Section headers give the application name, interface blocks
 * build a list, and packet blocks index into it, so an interface must precede its packets. Other
 * block types are stepped over by their length.
 */
#include "pcapng_file.h"

#include <cstring>
#include <stdexcept>

namespace vorn_sim {

namespace {

std::uint32_t u32(const std::string &b, std::size_t at)
{
	std::uint32_t v;
	// memcpy works at an address of any alignment and keeps the host's byte order, so the value is
	// right on a little-endian host.
	std::memcpy(&v, b.data() + at, 4);
	return v;
}

std::uint16_t u16(const std::string &b, std::size_t at)
{
	std::uint16_t v;
	std::memcpy(&v, b.data() + at, 2);
	return v;
}

[[noreturn]] void malformed(std::size_t at, const char *why)
{
	throw std::runtime_error("pcapng at byte " + std::to_string(at) + ": " + why);
}

// Calls take(code, value) for each option in b[at, end).
template <typename F> void options(const std::string &b, std::size_t at, std::size_t end, F take)
{
	while (at + 4 <= end) {
		const std::uint16_t code = u16(b, at), len = u16(b, at + 2);
		if (code == 0)
			return;
		if (at + 4 + len > end)
			malformed(at, "option runs past its block");
		take(code, b.substr(at + 4, len));
		// Values are padded to four bytes: a length of 5 advances by 4 + 8 = 12.
		at += 4 + ((len + 3u) & ~3u);
	}
}

} // namespace

pcapng_file parse_pcapng(const std::string &b)
{
	pcapng_file f;
	for (std::size_t at = 0; at < b.size();) {
		if (at + 12 > b.size())
			malformed(at, "cut block header");
		const std::uint32_t type = u32(b, at), len = u32(b, at + 4);
		// Type and two lengths make 12 bytes the minimum; a length of 0 would leave the loop
		// standing still.
		if (len < 12 || len % 4 != 0 || at + len > b.size() || u32(b, at + len - 4) != len)
			malformed(at, "bad block length");
		const std::size_t end = at + len - 4;
		// The block type reads the same in either byte order, so the second number is what settles
		// the order.
		if (at == 0 && (type != 0x0a0d0d0a || u32(b, 8) != 0x1a2b3c4d))
			malformed(at, "no little-endian section header first");
		if (type == 0x0a0d0d0a) {
			options(b, at + 24, end, [&](int code, const std::string &v) {
				if (code == 4)
					f.application = v;
			});
		} else if (type == 1) {
			pcapng_interface i;
			i.linktype = u16(b, at + 8);
			options(b, at + 16, end, [&](int code, const std::string &v) {
				if (code == 2)
					i.name = v;
				if (code == 9 && v.size() == 1)
					i.tsresol = v[0];
			});
			f.interfaces.push_back(i);
		} else if (type == 6) {
			pcapng_packet p;
			p.interface = u32(b, at + 8);
			p.timestamp = std::uint64_t(u32(b, at + 12)) << 32 | u32(b, at + 16);
			const std::uint32_t cap = u32(b, at + 20);
			p.orig_len = u32(b, at + 24);
			if (at + 28 + cap > end || p.interface >= f.interfaces.size())
				malformed(at, "packet past its block, or of no interface");
			p.data = b.substr(at + 28, cap);
			// The options follow the padded data: 61 captured bytes take up 64.
			options(b, at + 28 + ((cap + 3u) & ~3u), end, [&](int code, const std::string &v) {
				if (code == 2 && v.size() == 4)
					p.flags = u32(v, 0);
			});
			f.packets.push_back(std::move(p));
		}
		at += len;
	}
	return f;
}

} // namespace vorn_sim
