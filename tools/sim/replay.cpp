/*
 * Sorts a capture into answers queued by command text and events with their time offsets. load
 * walks the packets once in file order: outbound ones are commands, inbound ones that begin with
 * '<' are events, and other inbound ones answer the oldest open command of the same interface.
 * Inbound packets that fit neither case are dropped.
 */
#include "replay.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pcapng_file.h"

namespace vorn_sim {

namespace {

constexpr std::uint32_t inbound = 1, outbound = 2;
// Copies of one event that the daemon sent to several clients lie this
// close together; one event sent twice on purpose lies further apart.
constexpr std::int64_t same_broadcast_ns = 5'000'000;

// A tsresol of 6 multiplies by 1000, 9 changes nothing, and 12 divides by 1000 and drops the
// remainder.
std::int64_t in_ns(std::uint64_t t, int tsresol)
{
	std::int64_t v = static_cast<std::int64_t>(t);
	for (int i = tsresol; i < 9; ++i)
		v *= 10;
	for (int i = tsresol; i > 9; --i)
		v /= 10;
	return v;
}

bool a_copy(const std::vector<replay::event> &events, const replay::event &e)
{
	// Goes back from the newest event and stops at the first one 5 ms or more older, which relies
	// on events being stored in time order.
	for (auto it = events.rbegin(); it != events.rend() && e.offset_ns - it->offset_ns < same_broadcast_ns; ++it)
		if (it->bytes == e.bytes)
			return true;
	return false;
}

} // namespace

replay replay::load(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("vornd-sim: cannot read the capture " + path);
	const pcapng_file f = parse_pcapng({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
	replay r;
	r.active_ = true;
	// Per client, the commands not yet answered: the daemon answers in order.
	std::map<std::uint32_t, std::deque<std::string>> waiting;
	std::int64_t start = 0;
	for (std::size_t i = 0; i < f.packets.size(); ++i) {
		const pcapng_packet &p = f.packets[i];
		const std::int64_t t = in_ns(p.timestamp, f.interfaces[p.interface].tsresol);
		start = i == 0 ? t : start;
		const std::uint32_t dir = p.flags & 3;
		if (dir == outbound) {
			waiting[p.interface].push_back(p.data);
		} else if (dir == inbound && !p.data.empty() && p.data[0] == '<') {
			const event e{t - start, p.data};
			if (!a_copy(r.events_, e))
				r.events_.push_back(e);
		} else if (dir == inbound && !waiting[p.interface].empty()) {
			r.answers_[waiting[p.interface].front()].push_back(p.data);
			waiting[p.interface].pop_front();
		}
	}
	return r;
}

bool replay::holds(std::string_view cmd) const
{
	const auto it = answers_.find(cmd);
	// take leaves the key behind when its queue runs out, so finding the command is not enough.
	return it != answers_.end() && !it->second.empty();
}

std::string replay::take(std::string_view cmd)
{
	// The caller must have seen holds(cmd) return true: neither the lookup nor the queue is
	// checked here.
	const auto it = answers_.find(cmd);
	std::string a = std::move(it->second.front());
	it->second.pop_front();
	return a;
}

} // namespace vorn_sim
