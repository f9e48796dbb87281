// SPDX-License-Identifier: MIT
// A model of the exchange, to check the library against: what it should
// take from the queued datagrams and what it should leave in the caller's
// reply buffer.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn_fuzz {

// One exchange over the queue, from position `from`: events are received
// and skipped, the first other datagram is the answer, each cut to the
// capacity. reply mirrors the caller's reply buffer, written as the library
// writes it (events too, and the NUL it puts after an event for a callback).
struct exchange_model {
	size_t consumed = 0; // datagrams received
	std::string answer;
	std::vector<std::string> events; // as handed to a callback
	std::string reply;
};

// The queue must hold an answer from `from` on.
exchange_model model_exchange(const std::vector<std::string> &queue, size_t from, size_t capacity,
			      std::string reply, bool callback);

// What the scan poll takes as the waiting answer: its bytes up to the first
// NUL are exactly "WAITING\n".
bool is_waiting_answer(const std::string &answer);

} // namespace vorn_fuzz
