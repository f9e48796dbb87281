// The second local user of the "another user" cases: nobody (65534). The
// suite runs as root; the other user's side runs as a program started
// through setpriv, which drops to that user for good.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace vorn_test {

constexpr uid_t other_uid = 65534;
constexpr gid_t other_gid = 65534;

// Why no program can be run as the other user here; empty when one can.
std::string other_user_unavailable();

// argv run as the other user, without supplementary groups.
std::vector<std::string> as_other_user(const std::vector<std::string> &argv);

} // namespace vorn_test
