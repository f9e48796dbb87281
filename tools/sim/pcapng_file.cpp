// SPDX-License-Identifier: MIT
#include "pcapng_file.h"

#include <stdexcept>

#include "pcapng_read.h"

namespace vorn_sim {

namespace {

// Copies the blocks that the pcapng reader yields into a pcapng_file whose strings own their
// bytes; they are built by length, so zero bytes in packet data survive.
std::string text(const vorn_tools::pcapng::bytes_view &v)
{
	return std::string(reinterpret_cast<const char *>(v.p), v.n);
}

} // namespace

pcapng_file parse_pcapng(const std::string &bytes)
{
	namespace pcapng = vorn_tools::pcapng;
	pcapng_file f;
	pcapng::reader r(bytes.data(), bytes.size());
	for (pcapng::block b; r.next(&b);) {
		if (b.type == pcapng::section_header)
			f.application = text(b.application);
		else if (b.type == pcapng::interface_description)
			f.interfaces.push_back({b.linktype, text(b.name), b.tsresol});
		else if (b.type == pcapng::enhanced_packet)
			f.packets.push_back({b.interface, b.timestamp, b.ns, b.flags, b.orig_len, text(b.data), b.at});
	}
	// The loop also ends when the reader fails, so the error is checked before the result is
	// handed out.
	if (r.error()[0] != '\0')
		throw std::runtime_error(r.error());
	return f;
}

} // namespace vorn_sim
