// SPDX-License-Identifier: MIT
// A capture of `vornctl capture` played back: the answers each captured
// client got, in the order it got them, and the events, at their offsets
// from the capture's first datagram. An answer belongs to the oldest command
// of its client not yet answered: the daemon answers in order.
//
// Each client of the replay is paired with one captured client, so that
// clients whose exchanges overlapped each get their own answers: at its
// first command that an unpaired captured client holds, with the first of
// them in the capture. From then on it takes the answers of that client
// alone, each command text's in their order.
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
		std::int64_t offset_ns; // after the capture's first datagram
		std::int64_t due_ns;    // the same at the replay's speed
		std::string bytes;
	};

	// The latest an event may be due: the simulator's clock counts a
	// nanosecond time point in 64 bits, and a year is far beyond a test.
	static constexpr std::int64_t latest_due_ns = 366LL * 24 * 3600 * 1000000000;

	replay() = default; // nothing to play
	// Reads the capture at path, its events speed times as fast; throws
	// std::runtime_error when it cannot be read, is no capture of vornctl's,
	// or an event would be due later than latest_due_ns.
	static replay load(const std::string &path, double speed);

	bool active() const { return active_; }
	// Whether the capture holds an answer, not yet given, to cmd for the
	// client at address (its address bytes: any key that tells clients apart).
	bool holds(std::string_view client, std::string_view cmd);
	// The next of them, taken.
	std::string take(std::string_view client, std::string_view cmd);
	// One per broadcast: the copies that every attached client got are one.
	const std::vector<event> &events() const { return events_; }

private:
	using answers = std::map<std::string, std::deque<std::string>, std::less<>>; // by command text
	struct captured {
		answers by_command;
		bool paired = false;
	};
	// The captured client of a replay client, paired now when it can be; null when none.
	captured *own(std::string_view client, std::string_view cmd);

	bool active_ = false;
	std::vector<captured> clients_; // in the order of their first datagram
	std::map<std::string, std::size_t, std::less<>> pairs_; // a replay client's captured one
	std::vector<event> events_;
};

} // namespace vorn_sim
