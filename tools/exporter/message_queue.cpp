// SPDX-License-Identifier: MIT
#include "message_queue.h"

#include <stdlib.h>

namespace vorn_exporter {

message_queue::~message_queue()
{
	while (count_ > 0)
		pop();
	free(slots_);
}

bool message_queue::grow(size_t in_flight)
{
	size_t cap = slots_cap_ == 0 ? 16 : slots_cap_ * 2;
	if (cap > capacity_ + in_flight)
		cap = capacity_ + in_flight;
	auto *grown = static_cast<message *>(calloc(cap, sizeof(message)));
	if (grown == nullptr)
		return false;
	for (size_t i = 0; i < count_; i++)
		grown[i] = at(i);
	free(slots_);
	slots_ = grown;
	slots_cap_ = cap;
	head_ = 0;
	return true;
}

// Drops the i-th message from the oldest; the older ones move up behind it.
void message_queue::drop(size_t i)
{
	free(at(i).text);
	for (; i > 0; i--)
		at(i) = at(i - 1);
	slots_[head_] = message{};
	head_ = (head_ + 1) % slots_cap_;
	count_--;
	dropped_++;
}

bool message_queue::push(char *text, size_t len, size_t in_flight)
{
	// More than the bound wait when a connection that was lost gave its
	// messages in flight back to the waiting ones.
	while (count_ - in_flight >= capacity_)
		drop(in_flight);
	if (count_ == slots_cap_ && !grow(in_flight)) {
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
