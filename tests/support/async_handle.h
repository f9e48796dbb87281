// SPDX-License-Identifier: MIT
// An event-loop handle for tests: its results and events recorded, and a
// poll() loop that runs it until a condition holds.
#pragma once

#include "vorn_interface.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vorn_test {

// A callback's result, copied out of the callback.
struct async_outcome {
	uint32_t id = 0;
	int result = 0;
	int error = 0;
	std::string answer;
	int refused = 0;
	int role = 0, status1 = 0, status2 = 0;
	uint8_t conn_status = 0, conn_type = 0;
	std::string clients;
	int client_count = 0;
	std::string report;
	int polls = 0;
};

async_outcome copy_of(const vorn_async_result &r);

class async_handle {
public:
	explicit async_handle(const std::string &address);

	vorn_async *get() const { return a_.get(); }

	// The callback and its userdata that record into outcomes.
	static void record(const vorn_async_result *r, void *self);
	static void record_event(const vorn_async_event *e, void *self);
	std::vector<async_outcome> outcomes;
	std::vector<std::pair<int, std::string>> events;

	// Polls the handle's descriptor and dispatches until done() holds;
	// false when it does not within limit.
	bool run_until(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30));
	bool run_until_outcomes(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30));
	// Dispatches without waiting; the callbacks run.
	int dispatch();
	// The outcome of call id; aborts the test when there is none.
	const async_outcome &outcome(uint32_t id) const;
	// The kinds of the events so far other than VORN_ASYNC_EVENT.
	std::vector<int> notices() const;

	// Closes the handle now (the destructor then does nothing).
	void close() { a_.reset(); }
	// Forgets a handle that was closed elsewhere (from a callback).
	void forget() { (void)a_.release(); }

private:
	std::unique_ptr<vorn_async, decltype(&vorn_async_close)> a_;
};

} // namespace vorn_test
