// SPDX-License-Identifier: MIT
// A scriptable stand-in for the daemon's control socket: a real Unix
// datagram socket served by a thread of its own. Every datagram it receives
// is recorded byte for byte and answered by the next scripted reaction (or
// the default one).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/un.h>

#include "files.h"
#include "queue_filler.h"

namespace vorn_test {

using namespace std::chrono_literals;

struct reaction {
	std::chrono::milliseconds delay{0};  // before anything is sent
	std::vector<std::string> events;     // sent first, in order
	std::optional<std::string> answer;   // none: the datagram is never answered
	// Written, before the answer, to the file the datagram names in its
	// last word, as the daemon writes a dump report.
	std::optional<std::string> report = std::nullopt;
	std::vector<std::string> after = {}; // sent after the answer, in order
};

inline reaction answer_with(std::string bytes, std::chrono::milliseconds delay = 0ms)
{
	return reaction{delay, {}, std::move(bytes)};
}

// A dump command's reaction: the report written to its file, then "OK\n".
inline reaction write_report(std::string text)
{
	return reaction{0ms, {}, std::string("OK\n"), std::move(text)};
}

inline reaction no_answer()
{
	return reaction{};
}

class fake_endpoint {
public:
	enum class naming { file_system, abstract };

	// Binds at a fresh name under /tmp, or at a fresh abstract name.
	explicit fake_endpoint(naming kind = naming::file_system);
	// Binds at the given address: a path, or "@abstract:" and a name.
	explicit fake_endpoint(const std::string &address);
	~fake_endpoint();
	fake_endpoint(const fake_endpoint &) = delete;
	fake_endpoint &operator=(const fake_endpoint &) = delete;

	// The text to give vorn_interface_ctrl_open.
	const std::string &address() const { return address_; }

	// Reactions are used one per received datagram, in order; once they are
	// used up, the default reaction answers (initially: never answer).
	void script(reaction r);
	void set_default(reaction r);

	// Sends bytes from the endpoint to the client that sent the last datagram.
	void send_to_last_client(const std::string &bytes);
	// Sends the datagrams to that client in turn, again and again, as fast
	// as its queue takes them, until stop_flood() or the endpoint's end.
	void start_flood(std::vector<std::string> datagrams);
	void stop_flood();
	// Datagrams the flood has sent so far.
	size_t flooded() const { return flooded_; }

	// Stops serving and fills the receive queue until a sender would get
	// EAGAIN (see queue_filler.h); resume() serves again, and drops the
	// filler datagrams unrecorded.
	void fill_queue();
	void resume();
	// After resume(): waits until the receive queue is empty, so that the
	// next send finds room; false when it stays full for timeout.
	bool wait_until_drained(std::chrono::milliseconds timeout = 5000ms) const;

	// Every datagram received so far, byte for byte (filler excluded).
	std::vector<std::string> received() const;
	// Waits until at least n datagrams were received; false on time-out.
	bool wait_for(size_t n, std::chrono::milliseconds timeout = 5000ms) const;

private:
	void bind_at(const std::string &address);
	void serve();
	void react(const reaction &r, const std::string &datagram, const sockaddr_un &client, socklen_t client_len);
	bool sleep_unless_stopped(std::chrono::milliseconds d);
	std::pair<sockaddr_un, socklen_t> last_client() const;

	std::string address_;
	std::string file_path_;
	int fd_ = -1;
	int wake_[2] = {-1, -1};
	std::unique_ptr<queue_filler> filler_; // under mutex_

	mutable std::mutex mutex_;
	mutable std::condition_variable changed_;
	std::deque<reaction> script_;
	reaction default_;
	std::vector<std::string> received_;
	sockaddr_un last_client_{};
	socklen_t last_client_len_ = 0;
	bool paused_ = false;
	bool stopping_ = false;
	std::thread thread_;
	std::atomic<bool> flooding_{false};
	std::atomic<size_t> flooded_{0};
	std::thread flood_;
};

} // namespace vorn_test
