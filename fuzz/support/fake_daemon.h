// SPDX-License-Identifier: MIT
// What the fuzz targets share: the daemon's end of a datagram socketpair
// whose other end is a connection record filled by hand, a splitter for the
// fuzz input, exactly-sized heap buffers, and a check that stops the run.
//
// A thread-served endpoint would cost a context switch per exchange; a
// socketpair lets each input pre-load the daemon's answers, since datagrams
// already waiting when a command is sent count as its answer.
#pragma once

#include "vorn_interface.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_fuzz {

[[noreturn]] void fail(const char *file, int line, const char *what);

#define FUZZ_CHECK(cond)                                                                 \
	do {                                                                             \
		if (!(cond))                                                             \
			::vorn_fuzz::fail(__FILE__, __LINE__, #cond);                    \
	} while (0)

// Answers and events are cut from the input at this separator.
constexpr std::string_view datagram_separator = "##";

// Most datagrams pre-loaded for one command: well inside the socket's
// send buffer, so that pre-loading never blocks or fails.
constexpr size_t max_preloaded = 64;

// Reads a fuzz input front to back; past the end it yields zeros.
class input_reader {
public:
	input_reader(const uint8_t *data, size_t size) : rest_(reinterpret_cast<const char *>(data), size) {}

	uint8_t byte();
	// The next n bytes (fewer at the end).
	std::string bytes(size_t n);
	// Everything not read yet.
	std::string rest();

private:
	std::string_view rest_;
};

// Cuts text at every occurrence of sep; n occurrences give n + 1 pieces.
std::vector<std::string> split(const std::string &text, std::string_view sep);

// A datagram the exchange takes as an answer when it receives it with this
// capacity: everything but a non-empty datagram starting with '<'.
bool taken_as_answer(const std::string &datagram, size_t capacity);

// A decimal text read as atoi reads it (leading white space, a sign,
// digits up to the first other character, 0 without digits); none when the
// number lies outside the int range.
std::optional<int> decimal_value(const std::string &text);

// The daemon's side of one connection.
class fake_daemon {
public:
	enum class state { present, gone };

	// gone: the daemon's end is closed, so the library's first send fails.
	explicit fake_daemon(state s = state::present);
	~fake_daemon();
	fake_daemon(const fake_daemon &) = delete;
	fake_daemon &operator=(const fake_daemon &) = delete;

	vorn_interface_ctrl *ctrl() { return &ctrl_; }

	// Queues a datagram for the library to receive.
	void preload(const std::string &datagram);
	void preload(const std::vector<std::string> &datagrams);
	// Every datagram the library sent since the last call.
	std::vector<std::string> sent();
	// Drops what the library has not received; returns how many there were.
	size_t drop_unread();

private:
	vorn_interface_ctrl ctrl_{};
	int daemon_fd_ = -1;
};

// A heap block of exactly the given size, so that ASan reports any byte
// written or read past it, pre-filled with a pattern that shows which bytes
// a call wrote.
class exact_buffer {
public:
	explicit exact_buffer(size_t size, uint8_t fill = 0xa5);
	~exact_buffer() { std::free(data_); }
	exact_buffer(const exact_buffer &) = delete;
	exact_buffer &operator=(const exact_buffer &) = delete;

	uint8_t *data() { return data_; }
	char *chars() const { return reinterpret_cast<char *>(data_); }
	size_t size() const { return size_; }
	std::string contents() const { return std::string(reinterpret_cast<const char *>(data_), size_); }

private:
	uint8_t *data_;
	size_t size_;
};

// A heap copy of text with its NUL and nothing after it.
class exact_text {
public:
	explicit exact_text(const std::string &text);
	const char *get() const { return buffer_.chars(); }

private:
	exact_buffer buffer_;
};

// Sends the diagnostic lines of the library (which go to standard output)
// to /dev/null, once per process.
void silence_stdout();

} // namespace vorn_fuzz
