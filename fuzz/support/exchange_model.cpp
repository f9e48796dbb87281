// SPDX-License-Identifier: MIT
#include "exchange_model.h"

#include "fake_daemon.h"

namespace vorn_fuzz {

// Replays one exchange over queued datagrams: each is cut to the capacity and laid over the start
// of the reply, until one counts as the answer.
exchange_model model_exchange(const std::vector<std::string> &queue, size_t from, size_t capacity,
			      std::string reply, bool callback)
{
	exchange_model m;
	m.reply = std::move(reply);
	for (size_t i = from; i < queue.size(); i++) {
		const std::string got = queue[i].substr(0, capacity);
		// Bytes past the new datagram stay, so a short answer keeps the tail of a longer event.
		m.reply.replace(0, got.size(), got);
		m.consumed = i + 1 - from;
		if (taken_as_answer(queue[i], capacity)) {
			m.answer = got;
			return m;
		}
		// Capacity 0 never gets here, since taken_as_answer then accepts everything.
		if (callback) {
			// An event that filled the capacity gives its last byte to the NUL.
			const size_t len = got.size() == capacity ? capacity - 1 : got.size();
			m.reply[len] = '\0';
			m.events.push_back(m.reply.substr(0, len));
		}
	}
	fail(__FILE__, __LINE__, "the queue holds no answer");
}

bool is_waiting_answer(const std::string &answer)
{
	return answer.substr(0, answer.find('\0')) == "WAITING\n";
}

} // namespace vorn_fuzz
