// SPDX-License-Identifier: MIT
#include "async_handle.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace vorn_test {

// Strings are built from pointer and length, so they keep embedded NUL bytes and outlive the
// callback's data.
async_outcome copy_of(const vorn_async_result &r)
{
	async_outcome o;
	o.id = r.id;
	o.result = r.result;
	o.error = r.error;
	o.answer.assign(r.answer, r.answer_len);
	o.refused = r.refused;
	o.role = r.role;
	o.status1 = r.status1;
	o.status2 = r.status2;
	o.conn_status = r.conn_status;
	o.conn_type = r.conn_type;
	// The client data has no length of its own here: answer_len is its size in bytes.
	if (r.clients != nullptr)
		o.clients.assign(reinterpret_cast<const char *>(r.clients), r.answer_len);
	o.client_count = r.client_count;
	if (r.report != nullptr)
		o.report.assign(r.report, r.report_len);
	o.polls = r.polls;
	return o;
}

async_handle::async_handle(const std::string &address) : a_(vorn_async_open(address.c_str()), vorn_async_close)
{
	EXPECT_NE(get(), nullptr) << "vorn_async_open " << address;
}

void async_handle::record(const vorn_async_result *r, void *self)
{
	static_cast<async_handle *>(self)->outcomes.push_back(copy_of(*r));
}

void async_handle::record_event(const vorn_async_event *e, void *self)
{
	static_cast<async_handle *>(self)->events.emplace_back(e->kind, std::string(e->text, e->len));
}

int async_handle::dispatch()
{
	return vorn_async_dispatch(get());
}

// done() is checked before each wait, so a condition that already holds gives true even with a
// limit of 0. A callback may close and forget the handle only if done() then holds, as another
// round would use get() again.
bool async_handle::run_until(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
	const auto end = std::chrono::steady_clock::now() + limit;
	while (!done()) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			return false;
		pollfd pfd = {vorn_async_get_fd(get()), POLLIN, 0};
		poll(&pfd, 1, static_cast<int>(left.count()));
		if (vorn_async_dispatch(get()) < 0) {
			ADD_FAILURE() << "vorn_async_dispatch failed";
			return false;
		}
	}
	return true;
}

// Outcomes recorded before this call count too: with 3 already there, n = 4 waits for one more.
bool async_handle::run_until_outcomes(size_t n, std::chrono::milliseconds limit)
{
	return run_until([&] { return outcomes.size() >= n; }, limit);
}

// The reference points into outcomes, so a later record() may invalidate it. Without a match the
// failure is recorded and the caller goes on with a default outcome.
const async_outcome &async_handle::outcome(uint32_t id) const
{
	for (const async_outcome &o : outcomes)
		if (o.id == id)
			return o;
	static const async_outcome none;
	ADD_FAILURE() << "no outcome for call " << id;
	return none;
}

std::vector<int> async_handle::notices() const
{
	std::vector<int> kinds;
	for (const auto &[kind, text] : events)
		if (kind != VORN_ASYNC_EVENT)
			kinds.push_back(kind);
	return kinds;
}

} // namespace vorn_test
