// SPDX-License-Identifier: MIT
// Every file a benchmark makes (socket files, reports, captures) lies in
// one directory of its own, made with mkdtemp (mode 0700) on first use and
// removed with what is left in it when the program exits: no name in /tmp
// that another user could guess and take first.
#pragma once

#include <string>

namespace vorn_bench {

// The directory's path, '/', then name.
std::string private_path(const std::string &name);

} // namespace vorn_bench
