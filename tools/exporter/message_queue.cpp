// SPDX-License-Identifier: MIT
#include "message_queue.h"

#include <stdlib.h>

namespace vorn_exporter {

// Holds messages in a ring of slots: head_ marks the oldest, count_ says how many are held, and
// positions wrap at slots_cap_. A held text is freed by pop(), so the destructor empties the queue
// before it frees the slots.
message_queue::~message_queue()
{
	while (count_ > 0)
		pop();
	free(slots_);
}

bool message_queue::grow()
{
	size_t cap = slots_cap_ == 0 ? 16 : slots_cap_ * 2;
	if (cap > capacity_)
		cap = capacity_;
	auto *grown = static_cast<message *>(calloc(cap, sizeof(message)));
	if (grown == nullptr)
		return false;
	// Copies in queue order through at(), so the oldest lands in slot 0 and head_ can restart
	// there.
	for (size_t i = 0; i < count_; i++)
		grown[i] = at(i);
	free(slots_);
	slots_ = grown;
	slots_cap_ = cap;
	head_ = 0;
	return true;
}

bool message_queue::push(char *text, size_t len)
{
	if (count_ == capacity_) {
		pop();
		dropped_++;
	} else if (count_ == slots_cap_ && !grow()) {
		free(text);
		dropped_++;
		return false;
	}
	message &m = slots_[(head_ + count_) % slots_cap_];
	m.text = text;
	m.len = len;
	m.mid = 0;
	m.acked = false;
	count_++;
	return true;
}

void message_queue::pop()
{
	if (count_ == 0)
		return;
	free(slots_[head_].text);
	slots_[head_] = message{};
	head_ = (head_ + 1) % slots_cap_;
	count_--;
}

} // namespace vorn_exporter
