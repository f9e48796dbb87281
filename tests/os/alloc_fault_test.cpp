// SPDX-License-Identifier: MIT
// The utilities when the heap refuses a block. Linked with --wrap=malloc,
// so only the library's own allocations (its objects are linked
// statically) pass through here and can be refused.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "vorn_interface.h"

extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size);

namespace {

// The library's allocation of this number (1 the next one) is refused; 0: none.
std::atomic<int> refused_allocation{0};

} // namespace

extern "C" void *__wrap_malloc(size_t size)
{
	const int n = refused_allocation.load();
	if (n > 0 && refused_allocation.fetch_sub(1) == 1)
		return nullptr;
	return __real_malloc(size);
}

namespace {

struct refusal {
	const char *name;
	int refused;                  // which of the call's allocations is refused
	void *(*call)();              // the call; its result must be NULL
};

void PrintTo(const refusal &r, std::ostream *os)
{
	*os << r.name;
}

const char source[16] = "fifteen bytes..";

class RefusedAllocation : public ::testing::TestWithParam<refusal> {};

TEST_P(RefusedAllocation, GivesNullAndWritesNothing)
{
	const refusal &r = GetParam();
	refused_allocation = r.refused;
	void *result = r.call();
	const int left = refused_allocation.exchange(0);
	EXPECT_EQ(left, 0) << "the call made fewer allocations than expected";
	EXPECT_EQ(result, nullptr);
	free(result);
}

INSTANTIATE_TEST_SUITE_P(Utilities, RefusedAllocation,
	::testing::Values(
		refusal{"MemdupBlock", 1, [] { return os_memdup(source, sizeof source); }},
		refusal{"Rel2absWorkingDirectory", 1,
			[] { return static_cast<void *>(os_rel2abs_path("relative/name")); }},
		refusal{"Rel2absJoinedPath", 2,
			[] { return static_cast<void *>(os_rel2abs_path("relative/name")); }}),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace
