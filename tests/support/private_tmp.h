// SPDX-License-Identifier: MIT
// A /tmp of the test's own: cases that must see every file made under /tmp,
// or /tmp read-only, replace it in a mount namespace of their own.
#pragma once

#include <string>
#include <vector>

namespace vorn_test {

// Puts this process in a mount namespace of its own and mounts an empty
// tmpfs on /tmp there, read-only if asked. The directories of keep that lie
// under /tmp (a build tree, the sources) are bound at their paths again, so
// the programs under test still run. Empty on success, else why not.
std::string replace_tmp(bool read_only, const std::vector<std::string> &keep);

} // namespace vorn_test
