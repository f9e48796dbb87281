// SPDX-License-Identifier: MIT
// Files the tests write and read back whole.
#pragma once

#include <string>

namespace vorn_test {

// A fresh path under /tmp for a test's own socket or file.
std::string unique_tmp_path(const char *stem);

// A new directory under /tmp, made by mkdtemp (mode 0700), so that a test
// that removes it afterwards removes only what it made; throws when it
// cannot.
std::string make_tmp_dir(const char *stem);

// The whole content of the file at path; empty when it cannot be read.
std::string read_file(const std::string &path);

// Writes bytes to a file at path, replacing it; throws when it cannot.
void write_file(const std::string &path, const std::string &bytes);

} // namespace vorn_test
