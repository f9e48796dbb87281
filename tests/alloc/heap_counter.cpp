// SPDX-License-Identifier: MIT
#include "heap_counter.h"

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);
}

namespace vorn_test {

namespace {

// Constant-initialised, so reading it never allocates.
thread_local heap_use this_thread;

void count_allocation(size_t size)
{
	this_thread.allocations++;
	this_thread.last_size = size;
}

} // namespace

heap_use heap_use_of_this_thread()
{
	return this_thread;
}

} // namespace vorn_test

extern "C" {

void *malloc(size_t size)
{
	vorn_test::count_allocation(size);
	return __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
	vorn_test::count_allocation(count * size);
	return __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
	// Growing or shrinking a block counts as a new block for the old one.
	if (size > 0)
		vorn_test::count_allocation(size);
	if (block != nullptr)
		vorn_test::this_thread.releases++;
	return __libc_realloc(block, size);
}

void free(void *block)
{
	if (block != nullptr)
		vorn_test::this_thread.releases++;
	__libc_free(block);
}

} // extern "C"
