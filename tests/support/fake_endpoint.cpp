// SPDX-License-Identifier: MIT
#include "fake_endpoint.h"

#include "socket_address.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorn_test {

namespace {


// Runs a Unix datagram socket on a thread of its own: serve() records a datagram, picks the next
// scripted reaction or the default, and react() sends it back. The test's threads share the
// script, the record and the flags with it under mutex_. A change of paused_ or stopping_ is
// followed by a byte into the wake pipe, because the serving thread may be asleep in poll(). A
// flood runs on a second thread, aimed at the client that sent last, so a client has to send
// something first.
[[noreturn]] void fail(const char *what)
{
	throw std::runtime_error(std::string("fake_endpoint: ") + what + ": " + strerror(errno));
}

} // namespace

fake_endpoint::fake_endpoint(naming kind)
{
	// For "/tmp/vorn_fake_77_1" the abstract form drops the five characters of "/tmp/" and becomes
	// "@abstract:vorn_fake_77_1".
	const std::string path = unique_tmp_path("vorn_fake_");
	// The same fresh name, in the abstract name space.
	bind_at(kind == naming::abstract ? "@abstract:" + path.substr(sizeof "/tmp/" - 1) : path);
}

fake_endpoint::fake_endpoint(const std::string &address)
{
	bind_at(address);
}

void fake_endpoint::bind_at(const std::string &address)
{
	address_ = address;
	const sockaddr_un addr = socket_address(address);
	if (!is_abstract(address)) {
		file_path_ = address;
		// bind() fails with EADDRINUSE when the path exists, so a leftover file goes first.
		unlink(file_path_.c_str());
	}
	fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (fd_ < 0)
		fail("socket");
	if (bind(fd_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) < 0)
		fail("bind");
	// Non-blocking, so that serve() can read the pipe until it is empty without hanging there.
	if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) < 0)
		fail("pipe");
	// Last, because serve() uses both fd_ and the pipe from its first round.
	thread_ = std::thread([this] { serve(); });
}

fake_endpoint::~fake_endpoint()
{
	// The flood sends on fd_, so its thread must have ended before the descriptor is closed below.
	stop_flood();
	{
		std::lock_guard lock(mutex_);
		// The serving thread can be waiting in two places: the notification ends a reaction's
		// delay, the byte in the pipe ends poll().
		stopping_ = true;
	}
	changed_.notify_all();
	(void)!write(wake_[1], "x", 1);
	thread_.join();
	close(fd_);
	close(wake_[0]);
	close(wake_[1]);
	if (!file_path_.empty())
		unlink(file_path_.c_str());
}

void fake_endpoint::script(reaction r)
{
	std::lock_guard lock(mutex_);
	script_.push_back(std::move(r));
}

void fake_endpoint::set_default(reaction r)
{
	std::lock_guard lock(mutex_);
	default_ = std::move(r);
}

std::pair<sockaddr_un, socklen_t> fake_endpoint::last_client() const
{
	std::lock_guard lock(mutex_);
	if (last_client_len_ == 0)
		throw std::runtime_error("fake_endpoint: no client has sent anything yet");
	return {last_client_, last_client_len_};
}

void fake_endpoint::send_to_last_client(const std::string &bytes)
{
	const auto [to, len] = last_client();
	sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), len);
}

void fake_endpoint::start_flood(std::vector<std::string> datagrams)
{
	const auto [to, len] = last_client();
	// Set before the thread starts, or its loop could find false and end at once. The list must
	// not be empty, as the index is taken modulo its size.
	flooding_ = true;
	flood_ = std::thread([this, datagrams = std::move(datagrams), to = to, len = len] {
		for (size_t i = 0; flooding_; i = (i + 1) % datagrams.size()) {
			const std::string &bytes = datagrams[i];
			// Never blocking, so that a client that stopped reading
			// cannot hold the flood up, and retried at once, so that
			// each slot the client frees in its queue is taken again.
			while (flooding_ && sendto(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT,
						   reinterpret_cast<const sockaddr *>(&to), len) < 0)
				std::this_thread::yield();
			flooded_++;
		}
	});
}

void fake_endpoint::stop_flood()
{
	flooding_ = false;
	if (flood_.joinable())
		flood_.join();
}

void fake_endpoint::fill_queue()
{
	{
		std::lock_guard lock(mutex_);
		paused_ = true;
	}
	(void)!write(wake_[1], "x", 1);
	sockaddr_un self{};
	socklen_t self_len = sizeof self;
	// Asks the kernel for the address with its length, since the length is part of an abstract
	// name.
	getsockname(fd_, reinterpret_cast<sockaddr *>(&self), &self_len);
	auto filler = std::make_unique<queue_filler>(self, self_len);
	// Taken only once the queue is full: serve() needs the mutex to notice the pause, and must not
	// wait for the filling.
	std::lock_guard lock(mutex_);
	filler_ = std::move(filler);
}

void fake_endpoint::resume()
{
	{
		std::lock_guard lock(mutex_);
		paused_ = false;
		// Its datagrams stay queued (and are dropped unrecorded); the
		// senders themselves are no longer needed.
		filler_.reset();
	}
	(void)!write(wake_[1], "x", 1);
}

bool fake_endpoint::wait_until_drained(std::chrono::milliseconds timeout) const
{
	const auto until = std::chrono::steady_clock::now() + timeout;
	for (;;) {
		int next = 0; // a datagram socket's FIONREAD: the length of the next datagram
		if (ioctl(fd_, FIONREAD, &next) == 0 && next == 0)
			return true;
		// Checked after the queue, so even a timeout of zero looks at it once.
		if (std::chrono::steady_clock::now() >= until)
			return false;
		std::this_thread::sleep_for(1ms);
	}
}

std::vector<std::string> fake_endpoint::received() const
{
	std::lock_guard lock(mutex_);
	return received_;
}

bool fake_endpoint::wait_for(size_t n, std::chrono::milliseconds timeout) const
{
	std::unique_lock lock(mutex_);
	// n counts from the endpoint's creation, not from this call; when that many have already come,
	// it returns at once.
	return changed_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
}

bool fake_endpoint::sleep_unless_stopped(std::chrono::milliseconds d)
{
	std::unique_lock lock(mutex_);
	// True when the whole delay has passed, false when the endpoint is being destroyed, in which
	// case react() sends nothing.
	return !changed_.wait_for(lock, d, [&] { return stopping_; });
}

void fake_endpoint::react(const reaction &r, const std::string &datagram, const sockaddr_un &client,
			  socklen_t client_len)
{
	if (r.delay.count() > 0 && !sleep_unless_stopped(r.delay))
		return;
	// "dump /tmp/r1" gives "/tmp/r1"; without a space rfind() returns npos, npos + 1 is 0, and the
	// whole datagram is the path.
	if (r.report)
		write_file(datagram.substr(datagram.rfind(' ') + 1), *r.report);
	auto to = reinterpret_cast<const sockaddr *>(&client);
	for (const std::string &event : r.events)
		sendto(fd_, event.data(), event.size(), 0, to, client_len);
	if (r.answer)
		sendto(fd_, r.answer->data(), r.answer->size(), 0, to, client_len);
	for (const std::string &event : r.after)
		sendto(fd_, event.data(), event.size(), 0, to, client_len);
}

void fake_endpoint::serve()
{
	// recvfrom() cuts off whatever part of a datagram exceeds this size.
	std::vector<char> buf(256 * 1024);
	for (;;) {
		bool paused;
		{
			std::lock_guard lock(mutex_);
			if (stopping_)
				return;
			paused = paused_;
		}
		// While paused, no events are asked for on fd_, so arriving datagrams stay in the queue
		// and fill it.
		pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, static_cast<short>(paused ? 0 : POLLIN), 0}};
		if (poll(fds, 2, -1) < 0)
			continue;
		if (fds[0].revents & POLLIN) {
			char drain[16];
			while (read(wake_[0], drain, sizeof drain) > 0) {
			}
			// Back to the top to read the flags again before any datagram is taken.
			continue;
		}
		if (!(fds[1].revents & POLLIN))
			continue;

		sockaddr_un from{};
		socklen_t from_len = sizeof from;
		const ssize_t n = recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT,
					   reinterpret_cast<sockaddr *>(&from), &from_len);
		if (n < 0)
			continue;
		// Datagrams from the filler socket (unnamed, so a two-byte address)
		// are dropped unrecorded.
		if (from_len <= sizeof(sa_family_t))
			continue;

		reaction r;
		{
			// Recording and choosing the reaction under one lock keeps the two in step: the first
			// recorded datagram uses up the first scripted reaction, and so on.
			std::lock_guard lock(mutex_);
			received_.emplace_back(buf.data(), static_cast<size_t>(n));
			last_client_ = from;
			last_client_len_ = from_len;
			if (!script_.empty()) {
				r = std::move(script_.front());
				script_.pop_front();
			} else {
				r = default_;
			}
		}
		// Before react(), so that a test in wait_for() sees the datagram even while its answer is
		// delayed.
		changed_.notify_all();
		react(r, std::string(buf.data(), static_cast<size_t>(n)), from, from_len);
	}
}

} // namespace vorn_test
