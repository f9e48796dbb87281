// SPDX-License-Identifier: MIT
// Reads a capture of `vornctl capture` back, block by block, from bytes in
// memory. Each block's length is checked against its type's least length
// before any field of it is read, each option against its block, each
// packet against its interface; a capture that is not ours (another link
// type, a second section, a big-endian one) is refused, and so is a time
// stamp that 64-bit nanoseconds cannot hold. libc alone: the fuzz build
// reaches it without the tools.
#pragma once

#include "pcapng_layout.h"

#include <stddef.h>
#include <stdint.h>

namespace vorn_tools::pcapng {

struct bytes_view {
	const uint8_t *p = nullptr;
	size_t n = 0;
};

// One block; the fields of its type are set, the others stay as they are.
struct block {
	uint32_t type = 0;
	size_t at = 0;           // its offset in the capture
	bytes_view application;  // section: shb_userappl
	uint16_t linktype = 0;   // interface
	uint8_t tsresol = tsresol_default;
	bytes_view name;         // interface: if_name
	uint32_t interface = 0;  // packet: the interface's id, counted from 0
	uint64_t timestamp = 0;  // in the interface's units
	int64_t ns = 0;          // the same in nanoseconds
	uint32_t orig_len = 0;
	uint32_t flags = 0;      // epb_flags
	bytes_view data;
};

// stamp in units of 10^-tsresol s as nanoseconds; false when tsresol is not
// one of 0 to 19 (binary resolutions included) or *ns would not fit.
bool time_ns(uint64_t stamp, uint8_t tsresol, int64_t *ns);

class reader {
public:
	reader(const void *bytes, size_t n) : p_(static_cast<const uint8_t *>(bytes)), n_(n) {}
	~reader();
	reader(const reader &) = delete;
	reader &operator=(const reader &) = delete;

	// The next block in *b. False at the end, or at a block that is
	// malformed, cut or not ours: then error() says "pcapng at byte N: ...".
	// A block of another type is handed on with its type alone.
	bool next(block *b);
	// Empty until next() refused a block.
	const char *error() const { return error_; }

private:
	bool fail(size_t at, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
	bool options(size_t at, size_t end, block *b);
	bool take_option(size_t at, uint16_t code, bytes_view v, block *b);
	bool section(size_t at, size_t len, block *b);
	bool interface(size_t at, size_t len, block *b);
	bool packet(size_t at, size_t len, block *b);

	const uint8_t *p_;
	size_t n_;
	size_t at_ = 0;
	uint8_t *tsresol_ = nullptr; // of each interface so far
	uint32_t interfaces_ = 0, room_ = 0;
	char error_[160] = "";
};

} // namespace vorn_tools::pcapng
