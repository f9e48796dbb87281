// SPDX-License-Identifier: MIT
#include "vorn_interface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

struct freed {
	void operator()(char *p) const { free(p); }
};
using heap_string = std::unique_ptr<char, freed>;

TEST(Rel2absPath, NullPathGivesNull)
{
	EXPECT_EQ(os_rel2abs_path(nullptr), nullptr);
}

TEST(Rel2absPath, AbsolutePathIsCopiedUnchanged)
{
	for (const char *path : {"/", "/a/b", "/a/./b/../c//d"}) {
		const heap_string abs(os_rel2abs_path(path));
		ASSERT_NE(abs, nullptr);
		EXPECT_STREQ(abs.get(), path);
		// The result must be a separate block, since heap_string frees it.
		EXPECT_NE(abs.get(), path);
	}
}

} // namespace
