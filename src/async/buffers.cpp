// SPDX-License-Identifier: MIT
// The receive buffer and the report buffer. A callback's answer, event or
// report lies in one of them, and the callback may queue calls that need a
// larger buffer or dispatch again: the buffer it reads is then replaced,
// not written to or freed, and kept until the outermost entry point
// returns. In steady state nothing is replaced and nothing allocated.
#include "async/engine.h"

#include <errno.h>
#include <stdlib.h>

namespace vorn::async {

namespace {

// A replaced buffer on the held list: its link, then its bytes.
struct held_block {
	held_block *next;
};

char *new_bytes(size_t size)
{
	auto *b = static_cast<held_block *>(malloc(sizeof(held_block) + size));
	if (b == nullptr) {
		errno = ENOMEM;
		return nullptr;
	}
	return reinterpret_cast<char *>(b + 1);
}

held_block *block_of(char *bytes)
{
	return reinterpret_cast<held_block *>(bytes) - 1;
}

void drop(vorn_async *a, char *bytes)
{
	if (bytes == nullptr)
		return;
	held_block *b = block_of(bytes);
	if (a->in_callback > 0) {
		b->next = static_cast<held_block *>(a->held);
		a->held = b;
	} else {
		free(b);
	}
}

// The receive buffer holds two datagrams of its size and their NULs (see
// read_lane).
size_t bytes_for(const vorn_async *a, const buffer &b, size_t size)
{
	return &b == &a->rx ? 2 * (size + 1) : size;
}

} // namespace

namespace {

bool replace(vorn_async *a, buffer &b, size_t size)
{
	char *bytes = new_bytes(bytes_for(a, b, size));
	if (bytes == nullptr)
		return false;
	drop(a, b.bytes);
	b = {bytes, size, false};
	return true;
}

} // namespace

bool make_room(vorn_async *a, buffer &b, size_t size)
{
	return (b.bytes != nullptr && size <= b.size) || replace(a, b, size);
}

bool writable(vorn_async *a, buffer &b)
{
	return !b.lent || replace(a, b, b.size);
}

void free_held(vorn_async *a)
{
	for (auto *b = static_cast<held_block *>(a->held); b != nullptr;) {
		held_block *next = b->next;
		free(b);
		b = next;
	}
	a->held = nullptr;
}

void free_buffers(vorn_async *a)
{
	free_held(a);
	if (a->rx.bytes != nullptr)
		free(block_of(a->rx.bytes));
	if (a->report.bytes != nullptr)
		free(block_of(a->report.bytes));
}

} // namespace vorn::async
