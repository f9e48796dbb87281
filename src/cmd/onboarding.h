// SPDX-License-Identifier: MIT
// The sibling daemon's tool lines and how their exit status becomes a
// result, shared by the blocking functions (through system) and the
// event-loop calls (a child waited for without blocking).
#pragma once

namespace vorn {

extern const char reset_default_line[];

// The line for an onboarding mode, or null for a mode that runs nothing.
const char *onboarding_line(const char *mode);

// A tool that is missing (the shell's 127), fails or is killed has not done
// what the caller asked for, so only a clean exit counts as success.
int tool_result(int wait_status);

} // namespace vorn
