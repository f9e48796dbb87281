// SPDX-License-Identifier: MIT
// os_rel2abs_path against working directories that a forked child moves
// into, so that the test program's own stays as it was.
#include "forked_child.h"
#include "fake_endpoint.h"
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using vorn_test::child_outcome;
using vorn_test::run_forked;

// What os_rel2abs_path gave, as one line; "(null)" for a null result.
void print_abs(const char *path)
{
	char *abs = os_rel2abs_path(path);
	printf("%s\n", abs ? abs : "(null)");
	free(abs);
}

class WorkingDirectory : public ::testing::Test {
protected:
	void SetUp() override
	{
		base = vorn_test::make_tmp_dir("vorn_cwd_");
	}
	void TearDown() override { fs::remove_all(base); }

	// A directory under base whose absolute path is exactly length characters.
	std::string directory_of_length(size_t length)
	{
		std::string path = base;
		while (path.size() < length) {
			const size_t left = length - path.size();
			size_t name = std::min<size_t>(left - 1, 200);
			// A single character left over could not take its '/'.
			if (left - (name + 1) == 1)
				name--;
			path += "/" + std::string(name, 'd');
		}
		fs::create_directories(path);
		return path;
	}

	// Paths made absolute in dir, one line each, by a child that moved there.
	child_outcome abs_in(const std::string &dir, std::vector<const char *> paths)
	{
		return run_forked([&] {
			if (chdir(dir.c_str()) != 0)
				return 1;
			for (const char *p : paths)
				print_abs(p);
			return 0;
		});
	}

	std::string base;
};

TEST_F(WorkingDirectory, RelativePathsAreJoinedWithoutNormalising)
{
	const child_outcome child = abs_in(base, {"a/b", "./x", "../y", "", "a//b"});
	ASSERT_EQ(child.result(), 0);
	EXPECT_EQ(child.out, base + "/a/b\n" + base + "/./x\n" + base + "/../y\n" + base + "/\n" + base +
				     "/a//b\n");
}

TEST_F(WorkingDirectory, RootGivesTwoSlashes)
{
	const child_outcome child = abs_in("/", {"a"});
	ASSERT_EQ(child.result(), 0);
	EXPECT_EQ(child.out, "//a\n");
}

// The buffer is tried at 128, 256, 512 and 1024 bytes; the directory's
// path needs its length plus a NUL.
TEST_F(WorkingDirectory, IsFoundUpToTheLargestBuffer)
{
	for (size_t length : {127, 128, 255, 256, 1023}) {
		const std::string dir = directory_of_length(length);
		ASSERT_EQ(dir.size(), length);
		const child_outcome child = abs_in(dir, {"a"});
		ASSERT_EQ(child.result(), 0);
		EXPECT_EQ(child.out, dir + "/a\n") << "directory of " << length << " characters";
	}
}

TEST_F(WorkingDirectory, TooLongGivesNull)
{
	for (size_t length : {1024, 1500}) {
		const child_outcome child = abs_in(directory_of_length(length), {"a"});
		ASSERT_EQ(child.result(), 0);
		EXPECT_EQ(child.out, "(null)\n") << "directory of " << length << " characters";
	}
}

TEST_F(WorkingDirectory, RemovedGivesNull)
{
	const std::string dir = directory_of_length(base.size() + 8);
	const child_outcome child = run_forked([&] {
		if (chdir(dir.c_str()) != 0 || rmdir(dir.c_str()) != 0)
			return 1;
		print_abs("a");
		return 0;
	});
	ASSERT_EQ(child.result(), 0);
	EXPECT_EQ(child.out, "(null)\n");
}

} // namespace
