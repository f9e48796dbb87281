// A capture of `vornctl capture` played back: the answers it holds for each
// command text, in the order they were given, and the events it holds, at
// their offsets from the capture's first datagram. An answer belongs to the
// oldest command of its client not yet answered: the daemon answers in order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_sim {

class replay {
public:
	struct event {
		std::int64_t offset_ns;
		std::string bytes;
	};

	replay() = default; // nothing to play
	// Reads the capture at path; throws std::runtime_error when it cannot
	// be read or is no pcapng.
	static replay load(const std::string &path);

	bool active() const { return active_; }
	// Whether the capture holds an answer, not yet given, to cmd.
	bool holds(std::string_view cmd) const;
	// The next of them, taken.
	std::string take(std::string_view cmd);
	// One per broadcast: the copies that every attached client got are one.
	const std::vector<event> &events() const { return events_; }

private:
	bool active_ = false;
	std::map<std::string, std::deque<std::string>, std::less<>> answers_;
	std::vector<event> events_;
};

} // namespace vorn_sim
