// SPDX-License-Identifier: MIT
#include "capture/pcapng.h"

#include "bytes.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vornctl {

namespace {

using namespace vorn_tools::pcapng;

// Buffered blocks are written out once they reach this much.
constexpr size_t flush_at = 64 * 1024;

bool write_all(int fd, const uint8_t *p, size_t n)
{
	while (n > 0) {
		const ssize_t w = write(fd, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return false;
		p += w;
		n -= static_cast<size_t>(w);
	}
	return true;
}

} // namespace

pcapng_writer::~pcapng_writer()
{
	free(buf_);
}

bool pcapng_writer::reserve(size_t n)
{
	if (len_ + n <= cap_)
		return true;
	size_t cap = cap_ > 0 ? cap_ : flush_at;
	while (cap < len_ + n)
		cap *= 2;
	uint8_t *b = static_cast<uint8_t *>(realloc(buf_, cap));
	if (b == nullptr)
		return false;
	buf_ = b;
	cap_ = cap;
	return true;
}

void pcapng_writer::put_bytes(const void *p, size_t n)
{
	if (n > 0) // an empty option's value may be null
		memcpy(buf_ + len_, p, n);
	memset(buf_ + len_ + n, 0, padded(n) - n);
	len_ += padded(n);
}

// Little-endian on every machine, as the section says and the replay
// reads: a big-endian router writes the same file as a laptop.
void pcapng_writer::put32(uint32_t v)
{
	vorn_tools::write_le32(buf_ + len_, v);
	len_ += 4;
}

void pcapng_writer::put16(uint16_t v)
{
	vorn_tools::write_le16(buf_ + len_, v);
	len_ += 2;
}

void pcapng_writer::put_option(uint16_t code, const void *p, size_t n)
{
	put16(code);
	put16(static_cast<uint16_t>(n));
	put_bytes(p, n);
}

// The total length goes at both ends of a block.
void pcapng_writer::end_block(size_t start)
{
	const uint32_t total = static_cast<uint32_t>(len_ + 4 - start);
	vorn_tools::write_le32(buf_ + start + 4, total);
	put32(total);
}

bool pcapng_writer::begin(const char *application)
{
	const size_t n = strlen(application);
	if (failed_ || !reserve(48 + padded(n)))
		return false;
	const size_t start = len_;
	put32(section_header);
	put32(0);
	put32(byte_order_magic);
	put16(1); // version 1.0
	put16(0);
	put32(0xffffffff); // section length not given
	put32(0xffffffff);
	put_option(shb_userappl, application, n);
	put_option(opt_end, nullptr, 0);
	end_block(start);
	return flush();
}

bool pcapng_writer::add_interface(const char *name, uint32_t *id)
{
	const size_t n = strlen(name) > 0xfff0 ? 0xfff0 : strlen(name);
	if (failed_ || !reserve(48 + padded(n)))
		return false;
	const size_t start = len_;
	put32(interface_description);
	put32(0);
	put16(linktype_user0);
	put16(0);
	put32(0); // no snapshot length: datagrams are kept whole
	put_option(if_name, name, n);
	put_option(if_tsresol, &tsresol_nanoseconds, 1);
	put_option(opt_end, nullptr, 0);
	end_block(start);
	*id = interfaces_++;
	return true;
}

bool pcapng_writer::add_packet(uint32_t id, uint64_t ns, direction dir, const void *data, size_t len,
			       size_t orig_len)
{
	if (failed_ || (len_ > 0 && len_ + padded(len) + 48 > flush_at && !flush()) ||
	    !reserve(48 + padded(len)))
		return false;
	const size_t start = len_;
	put32(enhanced_packet);
	put32(0);
	put32(id);
	put32(static_cast<uint32_t>(ns >> 32));
	put32(static_cast<uint32_t>(ns));
	put32(static_cast<uint32_t>(len));
	put32(static_cast<uint32_t>(orig_len));
	put_bytes(data, len);
	const uint32_t flags = static_cast<uint32_t>(dir);
	put_option(epb_flags, &flags, 4);
	put_option(opt_end, nullptr, 0);
	end_block(start);
	return len_ < flush_at || flush();
}

bool pcapng_writer::flush()
{
	if (failed_)
		return false;
	if (len_ > 0 && !write_all(fd_, buf_, len_)) {
		failed_ = true;
		return false;
	}
	len_ = 0;
	return true;
}

} // namespace vornctl
