// SPDX-License-Identifier: MIT
// The programs vornctl runs (kelbctrl, vornd-sim, monitor --exec's), found
// as execvp and the shell find them.
#pragma once

#include <stddef.h>

namespace vornctl {

// Whether path is a regular file that vornctl may execute.
bool is_executable_file(const char *path);

// Where program is run from: program itself when it holds a '/', else the
// first executable file of that name in the directories of $PATH (an
// empty one is the current directory; without $PATH, /bin:/usr/bin). The
// path in found (size bytes); false when there is none.
bool find_program(const char *program, char *found, size_t size);

} // namespace vornctl
