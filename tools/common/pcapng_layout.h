// SPDX-License-Identifier: MIT
// The pcapng blocks of a capture as `vornctl capture` writes them and
// `vornd-sim --replay` reads them back: one little-endian section, one
// interface per endpoint pair, enhanced packet blocks. The writer and the
// reader both take the layout from here.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vorn_tools::pcapng {

constexpr uint32_t section_header = 0x0a0d0d0a;
constexpr uint32_t interface_description = 1;
constexpr uint32_t enhanced_packet = 6;
constexpr uint32_t byte_order_magic = 0x1a2b3c4d;

// Wireshark's first link type for private use: the packet is the datagram
// alone, with no header of ours; the dissector registers for it.
constexpr uint16_t linktype_user0 = 147;

// Option codes.
constexpr uint16_t opt_end = 0;
constexpr uint16_t shb_userappl = 4;
constexpr uint16_t if_name = 2;
constexpr uint16_t if_tsresol = 9;
constexpr uint16_t epb_flags = 2;

// if_tsresol: bit 7 clear, 10^-n s; set, 2^-n s (n the low 7 bits). The
// writer's time stamps are in nanoseconds.
constexpr uint8_t tsresol_binary = 0x80;
constexpr uint8_t tsresol_nanoseconds = 9;
constexpr uint8_t tsresol_default = 6; // when an interface names none

// What epb_flags' bits 0-1 say of a datagram.
enum class direction : uint32_t {
	inbound = 1,  // daemon to client: answers and events
	outbound = 2, // client to daemon: commands
};
constexpr uint32_t direction_bits = 3;

// Every block: type and total length, its body, the total length again.
constexpr size_t block_frame = 12;
// The fixed fields of each block, from its start to its options (the
// packet block's: to its data), and the least total length of each.
constexpr size_t section_fields = 24;    // type, length, magic, version, section length
constexpr size_t interface_fields = 16;  // type, length, link type, reserved, snapshot length
constexpr size_t packet_fields = 28;     // type, length, interface, time stamp, captured and original length
constexpr size_t section_least = section_fields + 4;
constexpr size_t interface_least = interface_fields + 4;
constexpr size_t packet_least = packet_fields + 4;

// Bodies and option values are padded to 32 bits.
constexpr size_t padded(size_t n)
{
	return (n + 3) & ~static_cast<size_t>(3);
}

} // namespace vorn_tools::pcapng
