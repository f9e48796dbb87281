// SPDX-License-Identifier: MIT
#include "answer.h"

#include "bytes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vorn_sim {

void answer::put(std::string_view s)
{
	const std::size_t n = std::min(s.size(), capacity - len_);
	if (n == 0)
		return; // an empty view may have no data pointer at all
	std::memcpy(data_ + len_, s.data(), n);
	len_ += n;
}

void answer::put_byte(std::uint8_t b)
{
	if (len_ < capacity)
		data_[len_++] = static_cast<char>(b);
}

void answer::put_le16(std::uint16_t v)
{
	std::uint8_t bytes[2];
	vorn_tools::write_le16(bytes, v);
	put(std::string_view(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

void answer::put_le32(std::uint32_t v)
{
	std::uint8_t bytes[4];
	vorn_tools::write_le32(bytes, v);
	put(std::string_view(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

void answer::put_padded(std::string_view s, std::size_t width)
{
	put(s.substr(0, width));
	for (std::size_t i = std::min(s.size(), width); i < width; ++i)
		put_byte(0);
}

void answer::printf(const char *fmt, ...)
{
	// vsnprintf needs a byte for its NUL, so formatted text stops at capacity - 1, while put can
	// fill the last byte.
	if (len_ + 1 >= capacity)
		return;
	va_list ap;
	va_start(ap, fmt);
	const int n = std::vsnprintf(data_ + len_, capacity - len_, fmt, ap);
	va_end(ap);
	// n is the length the full text would have had, so it is limited to what was really stored;
	// the NUL is not counted and the next append overwrites it.
	if (n > 0)
		len_ += std::min(static_cast<std::size_t>(n), capacity - len_ - 1);
}

void answer::fail(std::string_view why)
{
	put("FAIL ");
	put(why);
	put("\n");
}

} // namespace vorn_sim
