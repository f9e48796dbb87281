// SPDX-License-Identifier: MIT
#include "replay.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pcapng_file.h"

namespace vorn_sim {

namespace {

// Turns a capture into answers and timed events. load goes through the packets once, files each
// answer under its interface's oldest unanswered command, and keeps inbound packets starting with
// '<' as events. Afterwards own ties a live client to one captured client, holds tells whether an
// answer is left, and take removes it, so take needs a holds that returned true for the same
// client and command.
constexpr std::uint32_t inbound = 1, outbound = 2, direction_bits = 3;
// Copies of one event that the daemon sent to several clients lie this
// close together; one event sent twice on purpose lies further apart.
constexpr std::int64_t same_broadcast_ns = 5'000'000;

bool a_copy(const std::vector<replay::event> &events, std::int64_t offset_ns, const std::string &bytes)
{
	// Searches back from the newest event and stops at the first one 5 ms or more older: a copy
	// after 2 ms is dropped, one after 6 ms is kept.
	for (auto it = events.rbegin(); it != events.rend() && offset_ns - it->offset_ns < same_broadcast_ns; ++it)
		if (it->bytes == bytes)
			return true;
	return false;
}

// offset_ns (an event stamped before the first datagram goes at once) at
// speed; throws when it is later than the replay keeps.
std::int64_t due_at(const pcapng_packet &p, std::int64_t offset_ns, double speed)
{
	const double due = offset_ns > 0 ? static_cast<double>(offset_ns) / speed : 0;
	// Checked ahead of the cast, as converting a double too large for int64_t is undefined.
	if (due > static_cast<double>(replay::latest_due_ns))
		throw std::runtime_error("pcapng at byte " + std::to_string(p.at) + ": an event " +
			std::to_string(offset_ns / 1000000000) + " s after the first datagram would be due more than " +
			"366 days after it at this --replay-speed");
	return static_cast<std::int64_t>(due);
}

} // namespace

replay replay::load(const std::string &path, double speed)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("vornd-sim: cannot read the capture " + path);
	const pcapng_file f = parse_pcapng({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
	replay r;
	r.active_ = true;
	// Per interface, its client in clients_ and the commands not yet answered.
	std::map<std::uint32_t, std::size_t> client_of;
	std::map<std::uint32_t, std::deque<std::string>> waiting;
	const std::int64_t start = f.packets.empty() ? 0 : f.packets.front().ns;
	for (const pcapng_packet &p : f.packets) {
		// Clients are numbered by first appearance, not by interface number.
		if (client_of.emplace(p.interface, r.clients_.size()).second)
			r.clients_.emplace_back();
		const std::uint32_t dir = p.flags & direction_bits;
		std::deque<std::string> &unanswered = waiting[p.interface];
		if (dir == outbound) {
			unanswered.push_back(p.data);
		} else if (dir == inbound && !p.data.empty() && p.data[0] == '<') {
			const std::int64_t offset = p.ns - start;
			if (!a_copy(r.events_, offset, p.data))
				r.events_.push_back({offset, due_at(p, offset, speed), p.data});
		} else if (dir == inbound && !unanswered.empty()) {
			// Answers carry no command, so order alone pairs them: the first answer belongs to the
			// oldest command waiting on that interface.
			r.clients_[client_of[p.interface]].by_command[unanswered.front()].push_back(p.data);
			unanswered.pop_front();
		}
	}
	return r;
}

replay::captured *replay::own(std::string_view client, std::string_view cmd)
{
	const auto paired = pairs_.find(client);
	if (paired != pairs_.end())
		return &clients_[paired->second];
	for (std::size_t i = 0; i < clients_.size(); ++i) {
		captured &c = clients_[i];
		const auto it = c.by_command.find(cmd);
		// Takes the first captured client that is still free and has an answer to this command;
		// the pairing then lasts, so no two live clients share a capture.
		if (!c.paired && it != c.by_command.end() && !it->second.empty()) {
			c.paired = true;
			pairs_.emplace(std::string(client), i);
			return &c;
		}
	}
	return nullptr;
}

bool replay::holds(std::string_view client, std::string_view cmd)
{
	const captured *c = own(client, cmd);
	if (c == nullptr)
		return false;
	const auto it = c->by_command.find(cmd);
	// take leaves an emptied queue in the map, so finding the command is not enough.
	return it != c->by_command.end() && !it->second.empty();
}

std::string replay::take(std::string_view client, std::string_view cmd)
{
	const auto it = own(client, cmd)->by_command.find(cmd);
	std::string a = std::move(it->second.front());
	it->second.pop_front();
	return a;
}

} // namespace vorn_sim
