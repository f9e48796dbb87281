// SPDX-License-Identifier: MIT
// A pcapng writer for the capture relay, in the layout of tools/common's
// pcapng_layout.h: one section, one interface per endpoint pair, enhanced packet
// blocks with nanosecond timestamps and a direction flag. Blocks are built
// whole in a buffer and written whole, so a file that ends between two
// writes is always readable.
#pragma once

#include "pcapng_layout.h"

#include <stddef.h>
#include <stdint.h>

namespace vornctl {

using vorn_tools::pcapng::direction;

class pcapng_writer {
public:
	explicit pcapng_writer(int fd) : fd_(fd) {}
	~pcapng_writer();
	pcapng_writer(const pcapng_writer &) = delete;
	pcapng_writer &operator=(const pcapng_writer &) = delete;

	// The section header, naming the program that wrote it.
	bool begin(const char *application);
	// A new interface named name; its id (counted from 0) in *id.
	bool add_interface(const char *name, uint32_t *id);
	// One datagram of orig_len bytes, of which len were kept.
	bool add_packet(uint32_t id, uint64_t ns, direction dir, const void *data, size_t len, size_t orig_len);
	// Writes out what is buffered. False, with errno, when a write failed;
	// every later call then fails too.
	bool flush();
	bool pending() const { return len_ > 0; }

private:
	bool reserve(size_t n);
	void put32(uint32_t v);
	void put16(uint16_t v);
	void put_bytes(const void *p, size_t n);
	void put_option(uint16_t code, const void *p, size_t n);
	void end_block(size_t start);

	int fd_;
	uint8_t *buf_ = nullptr;
	size_t len_ = 0, cap_ = 0;
	uint32_t interfaces_ = 0;
	bool failed_ = false;
};

} // namespace vornctl
