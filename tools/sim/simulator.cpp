// SPDX-License-Identifier: MIT
#include "simulator.h"

#include <thread>

#include "server.h"

namespace vorn_sim {

// Hands each call on to one server, which serves on a thread of its own after start() or on the
// caller's in run(). The destructor goes through stop().
struct simulator::impl {
	explicit impl(options opts) : srv(std::move(opts)) {}
	server srv;
	std::thread thread;
};

simulator::simulator(options opts) : impl_(std::make_unique<impl>(std::move(opts))) {}

simulator::~simulator()
{
	stop();
}

const std::string &simulator::address() const
{
	return impl_->srv.address();
}

void simulator::start()
{
	if (impl_->thread.joinable())
		return;
	// Cleared before the thread exists, so that an earlier stop request does not carry over to the
	// new loop.
	impl_->srv.clear_stop();
	impl_->thread = std::thread([this] { impl_->srv.run(); });
}

void simulator::stop()
{
	impl_->srv.request_stop();
	// A thread cannot join itself: on the serving thread, stop() only makes the request.
	if (impl_->thread.joinable() && impl_->thread.get_id() != std::this_thread::get_id())
		impl_->thread.join();
}

int simulator::run()
{
	return impl_->srv.run();
}

void simulator::resume()
{
	impl_->srv.request_resume();
}

std::uint64_t simulator::commands_received() const
{
	return impl_->srv.commands_received();
}

std::size_t simulator::attached_clients() const
{
	return impl_->srv.attached_clients();
}

mesh_state simulator::mesh() const
{
	return impl_->srv.mesh_copy();
}

} // namespace vorn_sim
