// SPDX-License-Identifier: MIT
// Runs a dump retrieval in a child process (forked_child.h), so that what
// it prints on standard output can be read back whole, and reports what it
// did to the caller's buffer and length.
#pragma once

#include "files.h"
#include "vorn_interface.h"

#include <cstddef>
#include <string>

namespace vorn_test {

using dump_function = int (*)(vorn_interface_ctrl *, char *, size_t *, const char *);

// The caller's buffer as the retrievals expect it, and the values that show
// that the buffer and the length were left alone.
constexpr size_t dump_buf_size = VORN_DUMP_BUF_SIZE;
constexpr char untouched_byte = '\x5a';
constexpr size_t untouched_len = 123456789;

struct dump_outcome {
	int rc;
	size_t len;
	std::string buf; // all dump_buf_size bytes
	std::string printed;

	bool buf_untouched() const { return buf == std::string(dump_buf_size, untouched_byte); }
};

// Calls fn on ctrl in a child, with a buffer filled with untouched_byte and
// the length untouched_len.
dump_outcome run_dump(dump_function fn, vorn_interface_ctrl *ctrl, const char *path);
// The same on a connection of its own to daemon_address.
dump_outcome run_dump(dump_function fn, const std::string &daemon_address, const char *path);

// A fresh path of exactly len characters (len >= 20) under /tmp.
std::string dump_path(size_t len);

// A dump path of a test's own, removed when the test ends.
struct scratch_path {
	std::string path;

	explicit scratch_path(size_t len = 24) : path(dump_path(len)) {}
	~scratch_path();
	scratch_path(const scratch_path &) = delete;
	scratch_path &operator=(const scratch_path &) = delete;
	const char *c_str() const { return path.c_str(); }
};

} // namespace vorn_test
