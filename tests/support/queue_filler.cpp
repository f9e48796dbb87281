#include "queue_filler.h"

#include <cerrno>
#include <stdexcept>

#include <unistd.h>

namespace vorn_test {

namespace {

// A path, or "@abstract:NAME" as the library reads it (the whole address
// length, the name padded with NUL bytes).
sockaddr_un address_of(const std::string &address)
{
	static const std::string abstract = "@abstract:";
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	if (address.compare(0, abstract.size(), abstract) == 0)
		address.copy(addr.sun_path + 1, sizeof addr.sun_path - 1, abstract.size());
	else
		address.copy(addr.sun_path, sizeof addr.sun_path - 1);
	return addr;
}

} // namespace

queue_filler::queue_filler(const std::string &address) : queue_filler(address_of(address), sizeof(sockaddr_un)) {}

queue_filler::queue_filler(const sockaddr_un &to, socklen_t to_len)
{
	for (;;) {
		const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
		if (s < 0)
			throw std::runtime_error("queue_filler: socket");
		senders_.push_back(s);
		if (connect(s, reinterpret_cast<const sockaddr *>(&to), to_len) < 0)
			throw std::runtime_error("queue_filler: connect");
		size_t sent = 0;
		while (send(s, "#", 1, 0) == 1)
			sent++;
		if (errno != EAGAIN)
			throw std::runtime_error("queue_filler: send");
		if (sent == 0)
			return;
	}
}

queue_filler::~queue_filler()
{
	for (const int s : senders_)
		close(s);
}

} // namespace vorn_test
