// SPDX-License-Identifier: MIT
#include "pcapng_bytes.h"

namespace vorn_test::pcapng_bytes {

namespace {

std::string padded(std::string s)
{
	s.resize((s.size() + 3) & ~std::size_t(3), '\0');
	return s;
}

} // namespace

std::string le32(std::uint32_t v)
{
	std::string s(4, '\0');
	for (int i = 0; i < 4; i++)
		s[i] = static_cast<char>(v >> (8 * i));
	return s;
}

std::string le16(std::uint16_t v)
{
	return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string option(std::uint16_t code, const std::string &value)
{
	return le16(code) + le16(static_cast<std::uint16_t>(value.size())) + padded(value);
}

std::string block(std::uint32_t type, const std::string &body)
{
	const std::uint32_t len = static_cast<std::uint32_t>(12 + body.size());
	return le32(type) + le32(len) + body + le32(len);
}

std::string section()
{
	return block(0x0a0d0d0a, le32(0x1a2b3c4d) + le16(1) + le16(0) + le32(0xffffffff) + le32(0xffffffff) +
					 option(4, "test") + le32(0));
}

std::string interface(std::uint16_t linktype, const std::string &tsresol)
{
	return block(1, le16(linktype) + le16(0) + le32(0) + option(2, "a <-> b") + option(9, tsresol) + le32(0));
}

std::string packet(const std::string &data, std::uint64_t stamp, std::uint32_t iface, std::uint32_t dir)
{
	const std::uint32_t len = static_cast<std::uint32_t>(data.size());
	return block(6, le32(iface) + le32(static_cast<std::uint32_t>(stamp >> 32)) +
				le32(static_cast<std::uint32_t>(stamp)) + le32(len) + le32(len) + padded(data) +
				option(2, le32(dir)) + le32(0));
}

} // namespace vorn_test::pcapng_bytes
