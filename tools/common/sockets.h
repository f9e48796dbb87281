// SPDX-License-Identifier: MIT
// Socket helpers that vornctl and vornd-sim share.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

namespace vorn_tools {

// True when a datagram connect to addr is refused: a socket file that
// nobody is bound to any more. Any other outcome (it connects, the file is
// missing, another user's socket may not be written to) is false.
bool refuses_connections(const sockaddr_un &addr);

// The socket file a program bound, to remove at its end only while it is
// still that file: whatever stands at the path by then (put there after
// ours was removed or replaced) may be another program's.
struct bound_file {
	char path[sizeof(sockaddr_un::sun_path)] = ""; // empty: none
	dev_t dev = 0;
	ino_t ino = 0;
};

// The file at path as bound_file; false (file left empty) when there is none.
bool note_bound_file(const char *path, bound_file *file);
// Removes the file when it is still the one noted, and forgets it.
void remove_bound_file(bound_file *file);

} // namespace vorn_tools
