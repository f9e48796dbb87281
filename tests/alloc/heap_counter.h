// SPDX-License-Identifier: MIT
// Counts the heap blocks that the calling thread allocates and releases.
// malloc, calloc, realloc and free of the whole program are replaced (see
// heap_counter.cpp); other threads, such as the fake endpoint's, count on
// their own.
#pragma once

#include <cstddef>

namespace vorn_test {

struct heap_use {
	size_t allocations = 0; // malloc, calloc, realloc to a size above 0
	size_t releases = 0;    // free, realloc of an existing block
	size_t last_size = 0;   // bytes asked for by the last allocation
};

heap_use heap_use_of_this_thread();

// The blocks that fn allocated and released on this thread.
template <typename Fn>
heap_use heap_use_during(Fn &&fn)
{
	const heap_use before = heap_use_of_this_thread();
	fn();
	const heap_use after = heap_use_of_this_thread();
	return {after.allocations - before.allocations, after.releases - before.releases,
		after.allocations == before.allocations ? 0 : after.last_size};
}

} // namespace vorn_test
