// SPDX-License-Identifier: MIT
// The notifications that wait for the broker: a FIFO of at most capacity
// waiting messages, behind those in flight (handed to the broker and not
// yet acknowledged), which the bound does not count: one that the broker is
// about to acknowledge is not dropped. When the waiting ones fill it the
// oldest of them is dropped and counted. The storage grows as messages come
// (a large bound costs nothing until the broker is away long enough to fill
// it).
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vorn_exporter {

struct message {
	char *text = nullptr; // malloc'd, owned by the queue
	size_t len = 0;
	int mid = 0;          // the broker's message id once handed to it, else 0
	bool acked = false;
};

class message_queue {
public:
	explicit message_queue(size_t capacity) : capacity_(capacity) {}
	message_queue(const message_queue &) = delete;
	message_queue &operator=(const message_queue &) = delete;
	~message_queue();

	// Takes text (malloc'd) behind the in_flight oldest messages (at most
	// size()). False, with text freed, on out of memory, which counts as a
	// drop.
	bool push(char *text, size_t len, size_t in_flight = 0);
	size_t size() const { return count_; }
	uint64_t dropped() const { return dropped_; }
	// The i-th message from the oldest (i < size()).
	message &at(size_t i) { return slots_[(head_ + i) % slots_cap_]; }
	void pop(); // frees the oldest

private:
	size_t capacity_;
	message *slots_ = nullptr;
	size_t slots_cap_ = 0;
	size_t head_ = 0;
	size_t count_ = 0;
	uint64_t dropped_ = 0;

	bool grow(size_t in_flight);
	void drop(size_t i);
};

} // namespace vorn_exporter
