// SPDX-License-Identifier: MIT
// pcapng files as `vornctl capture` writes them, read back whole (with the
// reader of tools/common): what a replay answers from, and what the relay's
// tests compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn_sim {

struct pcapng_interface {
	std::uint16_t linktype = 0;
	std::string name;        // if_name
	int tsresol = 6;         // if_tsresol: 10^-tsresol s
};

struct pcapng_packet {
	std::uint32_t interface = 0;
	std::uint64_t timestamp = 0; // in the interface's units
	std::int64_t ns = 0;         // the same in nanoseconds
	std::uint32_t flags = 0;     // epb_flags; bits 0-1: 1 inbound, 2 outbound
	std::uint32_t orig_len = 0;
	std::string data;
	std::size_t at = 0; // the block's offset in the file
};

struct pcapng_file {
	std::string application; // shb_userappl
	std::vector<pcapng_interface> interfaces;
	std::vector<pcapng_packet> packets;
};

// Parses a capture of vornctl's; throws std::runtime_error ("pcapng at byte
// N: ...") at the first block that is malformed, cut or not ours.
pcapng_file parse_pcapng(const std::string &bytes);

} // namespace vorn_sim
