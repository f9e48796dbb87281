// SPDX-License-Identifier: MIT
// The second local user of the "another user" cases: nobody (65534). The
// suite runs as root; the other user's side is either a program started
// through setpriv, which drops to that user for good, or a forked child of
// the test that has dropped to it (no supplementary groups either way). A
// program of the build tree runs from a copy in /tmp (build_copy.h), so
// that a build in a private directory does not keep that user out: these
// cases skip only where no second user can act at all.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vorn_test {

constexpr uid_t other_uid = 65534;
constexpr gid_t other_gid = 65534;

// Why no program can be run as the other user here; empty when one can.
std::string other_user_unavailable();

// argv run as the other user, without supplementary groups; a program of
// the build tree as argv[0] is run from its copy.
std::vector<std::string> as_other_user(const std::vector<std::string> &argv);

// body's result, run as the other user in a forked child; none when this
// process cannot become another user (it is not root), for the caller to
// skip with a message.
std::optional<int> run_as_other_user(const std::function<int()> &body);

// 0 when a datagram socket of the caller's connects to address (a path or
// "@abstract:NAME"), else the errno of the failed connect.
int connect_errno(const std::string &address);

} // namespace vorn_test
