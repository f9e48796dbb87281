// SPDX-License-Identifier: MIT
// A clock, pauses and reply waits that the test controls, so that cases
// about the library's time limits run without waiting them out. An
// executable that links vorn_virtual_time gets clock_gettime, nanosleep and
// poll wrapped (--wrap): on the thread that holds a virtual_time, the
// library's calls see a clock that moves only when it pauses or waits; every
// other thread (the fake endpoint's) and every call outside a virtual_time
// get the real ones. A call that pauses without end aborts the program.
#pragma once

#include <chrono>
#include <vector>

namespace vorn_test {

class virtual_time {
public:
	virtual_time();
	~virtual_time();
	virtual_time(const virtual_time &) = delete;
	virtual_time &operator=(const virtual_time &) = delete;

	// Every pause asked of nanosleep, and every wait asked of poll, in order.
	std::vector<std::chrono::milliseconds> pauses() const;
	std::vector<int> poll_timeouts() const;
	// Virtual time passed since the start.
	std::chrono::microseconds elapsed() const;

	// The clock answers this many more reads, then fails every one (EINVAL).
	void clock_fails_after(int reads);
	// The next pause is cut short by a signal halfway (EINTR, the rest left).
	void interrupt_next_pause();
	// The next datagram that a wait sees arrives this late into the wait.
	void next_datagram_after(std::chrono::milliseconds delay);
};

} // namespace vorn_test
