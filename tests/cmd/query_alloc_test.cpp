// SPDX-License-Identifier: MIT
// The interface queries' 900-byte block: an allocation failure sends
// nothing, and the block is released on the paths that got one.
// Linked with --wrap=malloc,--wrap=free, so only the library's own calls
// (those of the objects linked statically) pass through here.
#include "connection.h"

#include <cstdlib>
#include <vector>

// With --wrap, the linker turns calls to malloc into __wrap_malloc and resolves __real_malloc to
// the allocator itself. The names must match unmangled, hence extern "C".
extern "C" void *__real_malloc(size_t size);
extern "C" void __real_free(void *p);
extern "C" void *__wrap_malloc(size_t size);
extern "C" void __wrap_free(void *p);

namespace {

constexpr size_t interface_block_size = 900;

// Shared by both wrappers and the tests; block is the counted allocation that has not been freed
// yet.
struct block_watch {
	bool armed = false;
	bool refuse = false;
	int allocated = 0;
	int released = 0;
	void *block = nullptr;
} watch;

} // namespace

extern "C" void *__wrap_malloc(size_t size)
{
	// The block is recognized by its size alone, and only while a watched call runs.
	if (!watch.armed || size != interface_block_size)
		return __real_malloc(size);
	if (watch.refuse)
		return nullptr;
	watch.block = __real_malloc(size);
	watch.allocated++;
	return watch.block;
}

extern "C" void __wrap_free(void *p)
{
	if (watch.armed && p != nullptr && p == watch.block) {
		watch.released++;
		// Forgotten once freed, so that a later block at the same address is not counted as a
		// second release.
		watch.block = nullptr;
	}
	__real_free(p);
}

namespace {

using vorn_test::answer_with;
using vorn_test::connection;

using copy_query = int (*)(vorn_interface_ctrl *, uint8_t *);
const copy_query copy_queries[] = {vorn_interface_get_bh_ap, vorn_interface_get_fh_ap};

int watched_call(copy_query query, vorn_interface_ctrl *ctrl, uint8_t *buf, bool refuse)
{
	// Replacing the whole struct also sets both counts back to zero for each call.
	watch = block_watch{true, refuse};
	const int rc = query(ctrl, buf);
	// Disarming leaves the counts in place for the caller to check.
	watch.armed = false;
	return rc;
}

TEST(InterfaceQueryBlock, RefusedAllocationSendsNothing)
{
	connection conn;
	conn.daemon->set_default(answer_with("answer"));
	for (copy_query query : copy_queries) {
		std::vector<uint8_t> buf(900, 0xee);
		EXPECT_EQ(watched_call(query, conn.ctrl, buf.data(), true), VORN_FAILED);
		EXPECT_EQ(buf, std::vector<uint8_t>(VORN_AP_ANSWER_SIZE, 0xee));
	}
	EXPECT_TRUE(conn.daemon->received().empty());
}

TEST(InterfaceQueryBlock, ReleasedAfterAnswerAndAfterFailure)
{
	connection conn;
	conn.daemon->set_default(answer_with("answer"));
	std::vector<uint8_t> buf(900);
	for (copy_query query : copy_queries) {
		EXPECT_EQ(watched_call(query, conn.ctrl, buf.data(), false), 0);
		EXPECT_EQ(watch.allocated, 1);
		EXPECT_EQ(watch.released, 1);
	}
	conn.lose_daemon();
	// With the daemon gone the call fails, yet one allocation is still expected: the block is
	// obtained before the exchange fails and must be freed on that path too.
	for (copy_query query : copy_queries) {
		EXPECT_EQ(watched_call(query, conn.ctrl, buf.data(), false), VORN_FAILED);
		EXPECT_EQ(watch.allocated, 1);
		EXPECT_EQ(watch.released, 1);
	}
}

} // namespace
