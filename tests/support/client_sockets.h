// SPDX-License-Identifier: MIT
// The client socket files the library creates under /tmp, as a test that
// looks for leftovers reads them.
#pragma once

#include <set>
#include <string>

namespace vorn_test {

// The client socket files of this process that exist in /tmp right now.
std::set<std::string> client_socket_files();

// The client socket path of the given number in this process.
std::string client_socket_path(int number);

// True when path names a socket in the file system.
bool is_socket_file(const std::string &path);

} // namespace vorn_test
