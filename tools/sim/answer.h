// SPDX-License-Identifier: MIT
// The answer being built for one command: a fixed buffer, so that an
// exchange allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn_sim {

class answer {
public:
	// As large as the largest command received, so that ECHO gives back any
	// token whole; far above the other answers (200 client records: 5200).
	static constexpr std::size_t capacity = 65536;

	void clear() { len_ = 0; }
	std::string_view view() const { return {data_, len_}; }
	std::size_t size() const { return len_; }

	void put(std::string_view s);
	void put_byte(std::uint8_t b);
	void put_le16(std::uint16_t v);
	void put_le32(std::uint32_t v);
	void put_padded(std::string_view s, std::size_t width); // cut or padded with zero bytes
	void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));

	// "OK\n", or "FAIL <why>\n".
	void ok() { put("OK\n"); }
	void fail(std::string_view why);

private:
	char data_[capacity];
	std::size_t len_ = 0;
};

} // namespace vorn_sim
