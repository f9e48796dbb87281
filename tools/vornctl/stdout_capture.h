// The library writes a few diagnostic lines to standard output ("Error!",
// "waiting for results", "Got results"). vornctl keeps them off its own
// output: while a library call runs, file descriptor 1 feeds a pipe whose
// lines are handed to a callback on a reader thread.
#pragma once

#include <functional>
#include <string>

namespace vornctl {

using line_handler = std::function<void(const std::string &line)>;

// Runs call with descriptor 1 redirected into a pipe; each line the call
// writes (and a last unterminated piece) reaches on_line, in order, before
// this returns. Without a pipe the call runs with stdout sent to stderr.
void capture_stdout(const std::function<void()> &call, const line_handler &on_line);

} // namespace vornctl
