// Cases that another local user must not be able to do: the attacker's
// side runs in a forked child that has dropped to the unprivileged user
// nobody (uid and gid 65534, no supplementary groups).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vorn_test {

// body's result, run as nobody; none when this process cannot become
// another user (it is not root), for the caller to skip with a message.
std::optional<int> run_as_other_user(const std::function<int()> &body);

// 0 when a datagram socket of the caller's connects to address (a path or
// "@abstract:NAME"), else the errno of the failed connect.
int connect_errno(const std::string &address);

} // namespace vorn_test
