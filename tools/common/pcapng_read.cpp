// SPDX-License-Identifier: MIT
#include "pcapng_read.h"

#include "bytes.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace vorn_tools::pcapng {

namespace {

// 10^19 is the largest power of ten that 64 bits hold.
constexpr uint8_t finest_tsresol = 19;
// The exponent of nanoseconds: time_ns divides stamps of this resolution or finer and multiplies
// coarser ones.
constexpr uint8_t ns_exponent = 9;

// Nothing here checks for overflow. time_ns passes at most 10 (19 - 9), far below the 19 that 64
// bits can hold.
uint64_t power_of_ten(unsigned n)
{
	uint64_t v = 1;
	while (n-- > 0)
		v *= 10;
	return v;
}

const char *type_name(uint32_t type)
{
	switch (type) {
	case section_header:
		return "a section header";
	case interface_description:
		return "an interface block";
	case enhanced_packet:
		return "a packet block";
	default:
		return "a block";
	}
}

// An unknown type still needs its 12-byte frame. next() applies this before dispatching, so that
// the per-type methods can subtract their fixed sizes from len without wrapping.
size_t least_length(uint32_t type)
{
	switch (type) {
	case section_header:
		return section_least;
	case interface_description:
		return interface_least;
	case enhanced_packet:
		return packet_least;
	default:
		return block_frame;
	}
}

} // namespace

// A stamp of 1500 at resolution 6 becomes 1500 * 10^3 = 1500000 ns; at 12 it becomes 1500 / 10^3 =
// 1, the remainder dropped. *ns is written only on success.
bool time_ns(uint64_t stamp, uint8_t tsresol, int64_t *ns)
{
	// Binary resolutions have bit 7 set, so they are 128 or more and this one test refuses them
	// too.
	if (tsresol > finest_tsresol)
		return false;
	uint64_t v;
	if (tsresol >= ns_exponent)
		v = stamp / power_of_ten(tsresol - ns_exponent);
	else if (__builtin_mul_overflow(stamp, power_of_ten(ns_exponent - tsresol), &v))
		return false;
	if (v > static_cast<uint64_t>(INT64_MAX))
		return false;
	*ns = static_cast<int64_t>(v);
	return true;
}

reader::~reader()
{
	free(tsresol_);
}

// Always returns false, so that callers can return its result directly. Moving at_ to the end
// makes each later next() return false while error_ keeps the message. The prefix takes well under
// 160 bytes, so the room left for the message cannot wrap.
bool reader::fail(size_t at, const char *fmt, ...)
{
	const int n = snprintf(error_, sizeof error_, "pcapng at byte %zu: ", at);
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(error_ + n, sizeof error_ - static_cast<size_t>(n), fmt, ap);
	va_end(ap);
	at_ = n_; // nothing more is read
	return false;
}

// Codes mean something only together with the block type: if_name and epb_flags are both 2.
// Unknown options are skipped as successes. Text values are views into the capture's bytes, not
// copies, so those bytes must outlive the block.
bool reader::take_option(size_t at, uint16_t code, bytes_view v, block *b)
{
	if (b->type == section_header && code == shb_userappl) {
		b->application = v;
	} else if (b->type == interface_description && code == if_name) {
		b->name = v;
	} else if (b->type == interface_description && code == if_tsresol) {
		if (v.n != 1)
			return fail(at, "if_tsresol of %zu bytes, not 1", v.n);
		b->tsresol = v.p[0];
	} else if (b->type == enhanced_packet && code == epb_flags) {
		if (v.n != 4)
			return fail(at, "epb_flags of %zu bytes, not 4", v.n);
		b->flags = read_le32(v.p);
	}
	return true;
}

// The options in [at, end): each within the block, up to opt_end or the end.
bool reader::options(size_t at, size_t end, block *b)
{
	// The end passed in leaves out the block's trailing length. A value of 5 bytes advances by 4 +
	// 8 = 12, to the next aligned option.
	while (end - at >= 4) {
		const uint16_t code = read_le16(p_ + at), len = read_le16(p_ + at + 2);
		if (code == opt_end)
			return true;
		if (len > end - at - 4)
			return fail(at, "option %u of %u bytes runs past its block", code, len);
		if (!take_option(at, code, {p_ + at + 4, len}, b))
			return false;
		at += 4 + padded(len); // within end: both are 32-bit aligned
	}
	return true;
}

bool reader::section(size_t at, size_t len, block *b)
{
	if (at != 0)
		return fail(at, "a second section; a capture of vornctl's has one");
	return options(at + section_fields, at + len - 4, b);
}

bool reader::interface(size_t at, size_t len, block *b)
{
	// Name and resolution are reset first because both options may be absent, and a caller that
	// reuses one block would otherwise see the previous interface's values.
	b->linktype = read_le16(p_ + at + 8);
	b->name = {};
	b->tsresol = tsresol_default;
	if (b->linktype != linktype_user0)
		return fail(at, "interface %u is of link type %u, not USER0 (%u) as vornctl writes", interfaces_,
			    b->linktype, linktype_user0);
	if (!options(at + interface_fields, at + len - 4, b))
		return false;
	int64_t ns;
	// A stamp of 0 fits at any accepted resolution, so a failure here can only mean that the
	// resolution itself is refused.
	if (!time_ns(0, b->tsresol, &ns))
		return fail(at, "time-stamp resolution 0x%02x is none of 10^-0 to 10^-%u s", b->tsresol,
			    finest_tsresol);
	if (interfaces_ == room_) {
		const uint32_t room = room_ > 0 ? 2 * room_ : 16;
		// The result goes to a separate pointer: when realloc fails, tsresol_ still owns the old
		// array and the destructor frees it.
		uint8_t *grown = static_cast<uint8_t *>(realloc(tsresol_, room));
		if (grown == nullptr)
			return fail(at, "no memory for interface %u", interfaces_);
		tsresol_ = grown;
		room_ = room;
	}
	// The index is the id by which packets name this interface, so entries must stay in block
	// order.
	tsresol_[interfaces_++] = b->tsresol;
	return true;
}

bool reader::packet(size_t at, size_t len, block *b)
{
	b->interface = read_le32(p_ + at + 8);
	// The high 32 bits come first, though each half is little-endian: halves 1 and 2 give
	// 4294967298.
	b->timestamp = static_cast<uint64_t>(read_le32(p_ + at + 12)) << 32 | read_le32(p_ + at + 16);
	const uint32_t cap = read_le32(p_ + at + 20);
	b->orig_len = read_le32(p_ + at + 24);
	b->flags = 0;
	// Must come before tsresol_ is indexed with this id below.
	if (b->interface >= interfaces_)
		return fail(at, "a packet of interface %u, which no block before it describes", b->interface);
	// With len 40 and cap 5, 5 <= 40 - 32 passes; the data is padded to 8, so options would start
	// at 36, which is also their end: there are none.
	if (cap > len - packet_least)
		return fail(at, "a packet of %u bytes runs past its block", cap);
	if (!time_ns(b->timestamp, tsresol_[b->interface], &b->ns))
		return fail(at, "time stamp %llu at resolution 10^-%u s does not fit in 64-bit nanoseconds",
			    static_cast<unsigned long long>(b->timestamp), tsresol_[b->interface]);
	b->data = {p_ + at + packet_fields, cap};
	return options(at + packet_fields + padded(cap), at + len - 4, b);
}

bool reader::next(block *b)
{
	const size_t at = at_;
	// The plain end of the capture leaves error_ empty, which is how a caller tells it from a
	// refused block.
	if (at >= n_)
		return false;
	if (n_ - at < block_frame)
		return fail(at, "a block cut after %zu bytes", n_ - at);
	b->type = read_le32(p_ + at);
	b->at = at;
	const uint32_t len = read_le32(p_ + at + 4);
	// The magic at byte 8 is readable because at least 12 bytes are known to remain.
	if (at == 0 && (b->type != section_header || read_le32(p_ + 8) != byte_order_magic))
		return fail(at, "no little-endian section header first");
	if (len < least_length(b->type))
		return fail(at, "%s of %u bytes, shorter than its least %zu", type_name(b->type), len,
			    least_length(b->type));
	if (len % 4 != 0 || len > n_ - at)
		return fail(at, "%s of %u bytes, not a multiple of 4 or past the end", type_name(b->type), len);
	if (read_le32(p_ + at + len - 4) != len)
		return fail(at, "%s whose two lengths differ", type_name(b->type));
	// Advanced before the dispatch, so that a fail() in there has the last word on at_.
	at_ = at + len;
	switch (b->type) {
	case section_header:
		return section(at, len, b);
	case interface_description:
		return interface(at, len, b);
	case enhanced_packet:
		return packet(at, len, b);
	default:
		return true;
	}
}

} // namespace vorn_tools::pcapng
