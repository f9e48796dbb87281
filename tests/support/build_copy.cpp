// SPDX-License-Identifier: MIT
#include "build_copy.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace vorn_test {

namespace {

const std::string build_dir = VORN_TEST_BUILD_DIR;

// path below the build tree, without the tree's own path; empty when it is
// not in there.
std::string relative_to_build(const std::string &path)
{
	if (path.compare(0, build_dir.size() + 1, build_dir + "/") != 0)
		return "";
	return path.substr(build_dir.size() + 1);
}

// Copies from to to, which lies below root; the directories on the way
// made readable by all, whatever the umask.
bool copy_file(const std::string &from, const std::string &root, const std::string &to)
{
	for (size_t at = to.find('/', root.size() + 1); at != std::string::npos; at = to.find('/', at + 1)) {
		const std::string dir = to.substr(0, at);
		mkdir(dir.c_str(), 0755);
		if (chmod(dir.c_str(), 0755) != 0)
			return false;
	}
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary | std::ios::trunc);
	out << in.rdbuf();
	out.close();
	return in.good() && !out.fail() && chmod(to.c_str(), 0755) == 0;
}

} // namespace

bool in_build_tree(const std::string &path)
{
	return !relative_to_build(path).empty();
}

build_copy::build_copy() : owner_(getpid())
{
	char dir[] = "/tmp/vorn-build-copy.XXXXXX";
	if (mkdtemp(dir) == nullptr || chmod(dir, 0755) != 0)
		return;
	root_ = dir;
	library();
}

build_copy::~build_copy()
{
	std::error_code ec;
	if (!root_.empty() && getpid() == owner_)
		std::filesystem::remove_all(root_, ec);
}

std::string build_copy::of(const std::string &program)
{
	const std::string rel = relative_to_build(program);
	if (root_.empty() || rel.empty())
		return "";
	const std::string copy = root_ + "/" + rel;
	struct stat st;
	if (stat(copy.c_str(), &st) != 0 && !copy_file(program, root_, copy))
		return "";
	return copy;
}

std::string build_copy::library()
{
	return of(VORN_TEST_LIBRARY);
}

} // namespace vorn_test
