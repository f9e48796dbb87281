// SPDX-License-Identifier: MIT
// Programs of the build tree copied where any user can run them: a build
// under a private directory (a fresh clone under `mktemp -d`) is out of
// the other user's reach, and so are its programs. The copy keeps the
// tree's layout, so that vornctl finds the library by its $ORIGIN run path
// and vornd-sim where it looks in the build tree.
#pragma once

#include <string>

#include <sys/types.h>

namespace vorn_test {

class build_copy {
public:
	build_copy(); // a fresh directory of /tmp, mode 0755, with the library in it
	~build_copy(); // removes it (in the process that made it only)
	build_copy(const build_copy &) = delete;
	build_copy &operator=(const build_copy &) = delete;

	// The copy of program (a file of the build tree: its path there), made
	// on the first call; empty for a path outside the build tree or when it
	// cannot be copied.
	std::string of(const std::string &program);
	// The copy of the library; empty when there is none.
	std::string library();
	const std::string &root() const { return root_; }

private:
	std::string root_;
	pid_t owner_;
};

// Whether path lies in the build tree.
bool in_build_tree(const std::string &path);

} // namespace vorn_test
