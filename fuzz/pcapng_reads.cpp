// SPDX-License-Identifier: MIT
// The replay reads captures that come from anywhere (a router, a bug
// report): the pcapng reader takes any bytes without reading past them, and
// what it accepts is what vornctl's writer would write. Each accepted
// capture is written again through the writer and read back: the same
// interfaces, the same packets, to the nanosecond.
#include "capture/pcapng.h"
#include "pcapng_read.h"

#include "support/fake_daemon.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

namespace pcapng = vorn_tools::pcapng;

// What the writer keeps of a record: the texts up to a NUL (it takes
// C strings), an interface name cut to its 0xfff0 bytes, the direction bits.
struct record {
	uint32_t type;
	std::string text; // application or interface name; packet data
	uint32_t interface = 0, orig_len = 0, direction = 0;
	int64_t ns = 0;
	bool operator==(const record &o) const = default;
};

constexpr size_t name_room = 0xfff0;

std::string c_text(const pcapng::bytes_view &v, size_t most)
{
	const std::string s(reinterpret_cast<const char *>(v.p), v.n);
	return s.substr(0, std::min(s.find('\0'), most));
}

// The records of bytes (blocks of other types left out, as the writer
// writes none); false when the reader refused them.
bool read_all(const uint8_t *bytes, size_t n, std::vector<record> *out)
{
	pcapng::reader r(bytes, n);
	for (pcapng::block b; r.next(&b);) {
		FUZZ_CHECK(b.at < n);
		if (b.type == pcapng::section_header)
			out->push_back({b.type, c_text(b.application, SIZE_MAX)});
		else if (b.type == pcapng::interface_description)
			out->push_back({b.type, c_text(b.name, name_room)});
		else if (b.type == pcapng::enhanced_packet)
			out->push_back({b.type, std::string(reinterpret_cast<const char *>(b.data.p), b.data.n),
					b.interface, b.orig_len, b.flags & pcapng::direction_bits, b.ns});
		FUZZ_CHECK(b.type != pcapng::enhanced_packet || b.data.p + b.data.n <= bytes + n);
	}
	return r.error()[0] == '\0';
}

// The records written by vornctl's writer into a file in memory; its bytes.
std::string write_all(const std::vector<record> &records)
{
	const int fd = memfd_create("capture", MFD_CLOEXEC);
	FUZZ_CHECK(fd >= 0);
	{
		vornctl::pcapng_writer w(fd);
		for (const record &r : records) {
			uint32_t id = 0;
			if (r.type == pcapng::section_header)
				FUZZ_CHECK(w.begin(r.text.c_str()));
			else if (r.type == pcapng::interface_description)
				FUZZ_CHECK(w.add_interface(r.text.c_str(), &id));
			else if (r.type == pcapng::enhanced_packet)
				FUZZ_CHECK(w.add_packet(r.interface, static_cast<uint64_t>(r.ns),
							static_cast<pcapng::direction>(r.direction), r.text.data(),
							r.text.size(), r.orig_len));
		}
		FUZZ_CHECK(w.flush());
	}
	std::string out(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
	FUZZ_CHECK(pread(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()));
	close(fd);
	return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// A copy of the input's exact size, so that a read past it is caught.
	std::vector<uint8_t> bytes(data, data + size);
	std::vector<record> first;
	if (!read_all(bytes.data(), bytes.size(), &first))
		return 0;
	if (first.empty())
		return 0; // no bytes: nothing to write
	const std::string written = write_all(first);
	std::vector<record> again;
	FUZZ_CHECK(read_all(reinterpret_cast<const uint8_t *>(written.data()), written.size(), &again));
	FUZZ_CHECK(again == first);
	return 0;
}
