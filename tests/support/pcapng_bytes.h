// SPDX-License-Identifier: MIT
// pcapng blocks built by hand, for captures that vornctl would never write:
// cut, malformed, of another link type, with chosen time stamps, or with
// the exchanges of several clients interleaved as the tests want them.
#pragma once

#include <cstdint>
#include <string>

namespace vorn_test::pcapng_bytes {

std::string le32(std::uint32_t v);
std::string le16(std::uint16_t v);
// One option, its value padded to 32 bits.
std::string option(std::uint16_t code, const std::string &value);
// A block of type with body (a multiple of 4 bytes), both lengths its own.
std::string block(std::uint32_t type, const std::string &body);
// The little-endian section header that opens every capture.
std::string section();
// An interface named "a <-> b" of linktype, with if_tsresol tsresol.
std::string interface(std::uint16_t linktype = 147, const std::string &tsresol = "\x09");
// A packet of interface iface at stamp, with epb_flags dir (1 inbound, 2 outbound).
std::string packet(const std::string &data, std::uint64_t stamp = 1, std::uint32_t iface = 0, std::uint32_t dir = 2);

} // namespace vorn_test::pcapng_bytes
