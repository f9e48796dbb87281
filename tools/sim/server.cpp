// SPDX-License-Identifier: MIT
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "bytes.h"
#include "settings.h"

namespace vorn_sim {

namespace {

// Runs the simulated daemon as one poll loop over a datagram socket and an eventfd. Each pass of
// run() sends what is due from the timer queue, makes periodic events, then waits and reads
// commands. A command goes to the SIM controls, to the attach list, or through the handler and
// back by reply(). Delayed answers, retries and later events share the timer queue. Other threads
// steer the loop through atomic flags followed by wake(), and mesh_mutex_ guards the mesh while a
// command or a copy uses it.
constexpr std::size_t max_datagrams_per_wake = 256;
// An answer that finds the client's queue full is tried again every
// millisecond for about two seconds before it is given up.
constexpr int answer_retries = 2000;
constexpr auto retry_interval = std::chrono::milliseconds(1);

bool starts_with_word(std::string_view cmd, std::string_view word)
{
	// The word must end where it matches: "SIM" and "SIM show" pass, "SIMPLE" does not. substr()
	// shortens itself for a cmd shorter than word, so no length test is needed first.
	return cmd.substr(0, word.size()) == word && (cmd.size() == word.size() || cmd[word.size()] == ' ');
}

// The client socket is gone: closed (refused) or its file removed.
bool peer_gone(int err)
{
	return err == ECONNREFUSED || err == ENOENT || err == ENOTDIR;
}

std::string printable(std::string_view s)
{
	constexpr std::size_t shown = 200;
	const std::size_t n = std::min(s.size(), shown);
	// Gives escape_bytes four characters for each byte shown and one more, 801 at most; resize()
	// then cuts the string to the length returned.
	std::string out(4 * n + 1, '\0');
	out.resize(vorn_tools::escape_bytes(out.data(), s.data(), n));
	return s.size() > shown ? out + "..." : out;
}

} // namespace

server::server(options opts)
	: opts_(std::move(opts)), replay_(opts_.replay_path.empty() ? replay() : replay::load(opts_.replay_path, opts_.replay_speed)),
	  socket_(bind_control_socket(opts_.ctrl_path)),
	  mesh_(make_mesh(opts_.agents, opts_.clients, opts_.role == "agent")), handler_(opts_, mesh_, *this)
{
	wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	if (wake_fd_ < 0) {
		// The destructor does not run for an object whose constructor throws, so the socket is
		// closed here.
		close_control_socket(socket_);
		throw std::runtime_error("vornd-sim: eventfd failed");
	}
	if (opts_.stall_ms != 0)
		stall_for(opts_.stall_ms);
	int sndbuf = 0;
	socklen_t len = sizeof sndbuf;
	if (getsockopt(socket_.fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, &len) == 0)
		event_budget_ = sndbuf / 2;
}

// The capture's events keep their offsets from its first datagram, counted
// here from the first datagram received.
void server::start_replay()
{
	replay_started_ = true;
	// All events are queued at once as broadcasts, with an empty peer. The receivers are looked up
	// when an event falls due, so a client that attaches in the meantime gets it too.
	for (const replay::event &e : replay_.events())
		schedule(std::chrono::nanoseconds(e.due_ns), true, peer{}, e.bytes, 0);
}

server::~server()
{
	close(wake_fd_);
	close_control_socket(socket_);
}

mesh_state server::mesh_copy() const
{
	// The copy is made under the lock, so the caller can read it afterwards without holding
	// anything.
	std::lock_guard lock(mesh_mutex_);
	return mesh_;
}

void server::wake()
{
	const std::uint64_t one = 1;
	// The result can be ignored: the write would block only with the counter at its maximum, and
	// then the descriptor is readable anyway.
	[[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void server::request_stop()
{
	// The flag is set before the wake. The other way round, the loop could wake, see the old flag
	// and go back to sleep.
	stop_.store(true);
	wake();
}

void server::request_resume()
{
	resume_.store(true);
	wake();
}

void server::clear_stop()
{
	// run() tests the flag before its first pass, so a stop left over from earlier would make the
	// next run() return at once.
	stop_.store(false);
}

int server::run()
{
	while (!stop_.load()) {
		const clock::time_point now = clock::now();
		// exchange() takes the request and clears it in one step, so a request that arrives just
		// after is kept for the next pass. It ends both kinds of stall.
		if (resume_.exchange(false)) {
			stalled_forever_ = false;
			stall_until_ = {};
		}
		// Timers run before the stall is looked at: a stalled daemon reads nothing, but answers
		// and events already queued still go out.
		run_timers(now);
		run_periodic(now);
		const bool stalled = stalled_forever_ || now < stall_until_;
		// During a stall the socket is polled for no input, so waiting datagrams stay in its queue
		// and do not wake the loop again and again.
		pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {socket_.fd, static_cast<short>(stalled ? 0 : POLLIN), 0}};
		if (poll(fds, 2, poll_timeout(now)) < 0) {
			if (errno == EINTR)
				continue;
			std::perror("vornd-sim: poll");
			return 1;
		}
		if (fds[0].revents & POLLIN) {
			// Reading sets the eventfd's counter back to zero; otherwise each later poll() would
			// return at once.
			std::uint64_t count;
			[[maybe_unused]] ssize_t n = read(wake_fd_, &count, sizeof count);
		}
		if (fds[1].revents & POLLIN)
			drain_socket();
	}
	return 0;
}

int server::poll_timeout(clock::time_point now) const
{
	clock::time_point next = clock::time_point::max();
	if (!timers_.empty())
		next = timers_.top().due;
	if (opts_.events_every_ms > 0)
		next = std::min(next, next_event_);
	if (opts_.burst_every_ms > 0)
		next = std::min(next, next_burst_);
	if (!stalled_forever_ && now < stall_until_)
		next = std::min(next, stall_until_);
	if (next == clock::time_point::max())
		return -1;
	if (next <= now)
		return 0;
	// Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and a busy loop until
	// the time is reached. Waits are cut to a minute, after which the loop works out the rest
	// anew.
	const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
	return static_cast<int>(std::min<long long>(ms, 60000));
}

void server::drain_socket()
{
	// The limit gives timers and stop requests their turn under a steady flood; what is left keeps
	// the socket readable for the next pass. Both stall tests are made between datagrams, so a SIM
	// stall holds back the very next command.
	for (std::size_t i = 0; i < max_datagrams_per_wake && !stalled_forever_; ++i) {
		peer from;
		from.len = sizeof from.addr;
		const ssize_t n = recvfrom(socket_.fd, buffer_, sizeof buffer_, MSG_DONTWAIT,
			reinterpret_cast<sockaddr *>(&from.addr), &from.len);
		if (n < 0)
			return;
		handle_datagram(std::string_view(buffer_, static_cast<std::size_t>(n)), from);
		if (clock::now() < stall_until_)
			return;
	}
}

void server::handle_datagram(std::string_view cmd, const peer &from)
{
	received_.fetch_add(1, std::memory_order_relaxed);
	if (replay_.active() && !replay_started_)
		start_replay();
	if (opts_.verbose)
		log_command(cmd, from);
	if (starts_with_word(cmd, "SIM"))
		return handle_sim(cmd, from);
	// SIM lines have returned by now, so drop_nth counts the daemon's commands alone, ATTACH and
	// DETACH among them.
	++commands_;
	if (opts_.no_answer)
		return; // a hung daemon: the command is read and lost
	// The Nth command is carried out; only its answer is lost.
	lose_answer_ = opts_.drop_nth > 0 && commands_ == static_cast<std::uint64_t>(opts_.drop_nth);
	if (handle_registration(cmd, from))
		return;
	build_answer(cmd, from);
	reply(from, answer_.view());
}

// A command the replayed capture answers is still carried out, so that its
// report file is written, but its answer and events are the capture's.
void server::build_answer(std::string_view cmd, const peer &from)
{
	std::lock_guard lock(mesh_mutex_);
	answer_.clear();
	const std::string_view client(reinterpret_cast<const char *>(&from.addr), from.len);
	// Asked before the handler runs, because muted_ makes event() and event_later() discard what
	// the handler sends. The handler's own answer is then cleared and the captured one put in its
	// place.
	muted_ = replay_.holds(client, cmd);
	handler_.handle(cmd, answer_);
	if (muted_) {
		answer_.clear();
		answer_.put(replay_.take(client, cmd));
	} else if (replay_.active() && opts_.verbose) {
		std::fprintf(stderr, "vornd-sim: the capture holds no answer to %s: the simulator's own\n",
			printable(cmd).c_str());
	}
	muted_ = false;
}

bool server::handle_registration(std::string_view cmd, const peer &from)
{
	if (cmd == "ATTACH") {
		// A client that attaches twice keeps one entry, and so gets each event once, but it is
		// answered and sent the burst again.
		bool known = false;
		for (const peer &p : attached_)
			known = known || p == from;
		if (!known)
			attached_.push_back(from);
		attached_count_.store(attached_.size());
		// Goes before the burst and through the same deliver(), so with a delay set both are held
		// back alike.
		reply(from, "OK\n");
		for (int i = 1; i <= opts_.burst_on_attach; ++i)
			deliver(from, "<3>BURST " + std::to_string(++burst_seq_) + " " + std::to_string(i) + "/" +
				std::to_string(opts_.burst_on_attach), false);
		return true;
	}
	if (cmd == "DETACH") {
		std::erase(attached_, from);
		attached_count_.store(attached_.size());
		reply(from, "OK\n");
		return true;
	}
	return false;
}

void server::handle_sim(std::string_view cmd, const peer &from)
{
	// Skips "SIM " with its blank: "SIM burst 5" gives the key "burst" and the value "5". The
	// answers below use send_to() directly, so neither delay_ms nor a dropped answer touches them.
	const std::string_view rest = cmd.size() > 4 ? cmd.substr(4) : std::string_view();
	const std::size_t gap = rest.find(' ');
	const std::string_view key = rest.substr(0, gap);
	const std::string_view value = gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 1);
	if (key.empty())
		return (void)send_to(from, "FAIL SIM expects a setting\n", true);
	if (key == "show") {
		const std::string text = describe_settings(opts_);
		return (void)send_to(from, text, true);
	}
	if (key == "burst" || key == "stall") {
		// A burst takes 1 to 100000 events; a stall takes up to 3600000 ms, or -1 for one that
		// lasts until a resume. Zero is refused for both.
		auto n = parse_int(value, key == "stall" ? -1 : 1, key == "stall" ? 3600000 : 100000);
		if (!n || *n == 0)
			return (void)send_to(from, "FAIL " + std::string(key) + " expects a number\n", true);
		// Answered first, so that the OK is sent ahead of the burst's events.
		send_to(from, "OK\n", true);
		return key == "burst" ? burst(static_cast<std::size_t>(*n)) : stall_for(*n);
	}
	std::optional<std::string> knob;
	{
		std::lock_guard lock(mesh_mutex_);
		// An empty result means the key is not one the handler deals with, and it goes on to the
		// general settings.
		knob = handler_.client_knob(key, value);
	}
	if (knob)
		return (void)send_to(from, *knob, true);
	std::string err = apply_setting(opts_, key, value.empty() && is_flag_setting(key) ? "on" : value,
		setting_scope::run_time);
	if (err.empty() && key == "drop_nth" && opts_.drop_nth > 0)
		opts_.drop_nth = static_cast<int>(
			std::min<std::uint64_t>(commands_ + static_cast<std::uint64_t>(opts_.drop_nth), INT_MAX));
	if (key == "events_every_ms")
		next_event_ = {};
	if (key == "burst_every_ms")
		next_burst_ = {};
	send_to(from, err.empty() ? std::string("OK\n") : "FAIL " + err + "\n", true);
}

void server::reply(const peer &to, std::string_view bytes)
{
	if (!lose_answer_)
		deliver(to, bytes, true);
}

// Now, or after the answer delay, so that what follows an answer stays behind it.
void server::deliver(const peer &to, std::string_view bytes, bool is_answer)
{
	if (opts_.delay_ms > 0)
		schedule(std::chrono::milliseconds(opts_.delay_ms), false, to, std::string(bytes),
			is_answer ? answer_retries : 0);
	else
		send_to(to, bytes, is_answer);
}

// False does not mean the bytes are lost: on a full queue they may have been scheduled for another
// try.
bool server::send_to(const peer &to, std::string_view bytes, bool retry_when_full)
{
	if (sendto(socket_.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
		    reinterpret_cast<const sockaddr *>(&to.addr), to.len) >= 0)
		return true;
	if (retry_when_full && (errno == EAGAIN || errno == ENOBUFS))
		schedule(retry_interval, false, to, std::string(bytes), answer_retries);
	else if (opts_.verbose)
		std::fprintf(stderr, "vornd-sim: send to %s: %s\n", to.name().c_str(), std::strerror(errno));
	return false;
}

// A client connected to the daemon's socket takes every datagram sent to it,
// whatever its queue length, so one that never reads holds on to the
// socket's send buffer. Events give way before they could crowd out answers.
bool server::room_for_events() const
{
	int queued = 0;
	// When the queue length cannot be read, the event is let through.
	return ioctl(socket_.fd, SIOCOUTQ, &queued) != 0 || queued < event_budget_;
}

void server::event(std::string_view text)
{
	if (muted_)
		return;
	// The index moves on only past a client that stays; erasing one brings the next client to the
	// same index. Running out of room ends the loop, and the clients not yet reached miss this
	// event.
	for (std::size_t i = 0; i < attached_.size();) {
		if (!room_for_events())
			break;
		if (sendto(socket_.fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
			    reinterpret_cast<const sockaddr *>(&attached_[i].addr), attached_[i].len) >= 0 ||
			!peer_gone(errno)) {
			++i; // a client that cannot take it loses this event, as it would on the router
			continue;
		}
		if (opts_.verbose)
			std::fprintf(stderr, "vornd-sim: %s went away\n", attached_[i].name().c_str());
		attached_.erase(attached_.begin() + static_cast<std::ptrdiff_t>(i));
	}
	attached_count_.store(attached_.size());
}

void server::event_later(int ms, std::string text)
{
	// Tested when the event is made, not when it is due, because muted_ is false again once the
	// command is finished.
	if (muted_)
		return;
	schedule(std::chrono::milliseconds(ms), true, peer{}, std::move(text), 0);
}

void server::schedule(clock::duration after, bool broadcast, const peer &to, std::string bytes, int retries)
{
	timers_.push(pending{clock::now() + after, ++seq_, broadcast, to, std::move(bytes), retries});
}

void server::run_timers(clock::time_point now)
{
	while (!timers_.empty() && timers_.top().due <= now) {
		// Copied out before pop(), which destroys the element top() refers to.
		pending p = timers_.top();
		timers_.pop();
		if (p.broadcast) {
			event(p.bytes);
		} else if (sendto(socket_.fd, p.bytes.data(), p.bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
				   reinterpret_cast<const sockaddr *>(&p.to.addr), p.to.len) < 0 &&
			(errno == EAGAIN || errno == ENOBUFS) && p.retries_left > 0) {
			// The new due time is after the now this loop compares with, so a retry waits for a
			// later pass and cannot keep the loop here.
			schedule(retry_interval, false, p.to, std::move(p.bytes), p.retries_left - 1);
		}
	}
}

void server::run_periodic(clock::time_point now)
{
	if (opts_.events_every_ms > 0) {
		// An unset time is only armed, so the first event comes one full interval after the
		// setting takes effect.
		if (next_event_ == clock::time_point{})
			next_event_ = now + std::chrono::milliseconds(opts_.events_every_ms);
		if (now >= next_event_) {
			// Counted from now, not from the missed due time: with an interval of 100 ms, a loop
			// that is 350 ms late sends one event and not a row of them.
			next_event_ = now + std::chrono::milliseconds(opts_.events_every_ms);
			std::lock_guard lock(mesh_mutex_);
			handler_.periodic_event(event_step_++);
		}
	}
	if (opts_.burst_every_ms > 0) {
		if (next_burst_ == clock::time_point{})
			next_burst_ = now + std::chrono::milliseconds(opts_.burst_every_ms);
		if (now >= next_burst_) {
			next_burst_ = now + std::chrono::milliseconds(opts_.burst_every_ms);
			burst(static_cast<std::size_t>(opts_.burst_size));
		}
	}
}

void server::burst(std::size_t n)
{
	for (std::size_t i = 1; i <= n; ++i)
		event("<3>BURST " + std::to_string(++burst_seq_) + " " + std::to_string(i) + "/" + std::to_string(n));
}

void server::stall_for(int ms)
{
	// A timed stall does not end an endless one; that flag is cleared only in run(), on a resume.
	if (ms < 0)
		stalled_forever_ = true;
	else
		stall_until_ = clock::now() + std::chrono::milliseconds(ms);
}

void server::log_command(std::string_view cmd, const peer &from) const
{
	std::fprintf(stderr, "vornd-sim: %s: %s\n", from.name().c_str(), printable(cmd).c_str());
}

} // namespace vorn_sim
