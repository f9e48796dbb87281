// Call records: a free list that grows by blocks and is kept, the queue,
// and the one way a call ends (its callback, exactly once).
#include "async/engine.h"

#include "cmd/frame.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace vorn::async {

struct pool_block {
	pool_block *next;
	int64_t count; // 64 bits: the calls after it stay 8-aligned on 32-bit targets too
};

void call_list::push_back(call *c)
{
	c->next = nullptr;
	c->prev = tail;
	if (tail != nullptr)
		tail->next = c;
	else
		head = c;
	tail = c;
}

void call_list::push_front(call *c)
{
	c->prev = nullptr;
	c->next = head;
	if (head != nullptr)
		head->prev = c;
	else
		tail = c;
	head = c;
}

void call_list::remove(call *c)
{
	if (c->prev != nullptr)
		c->prev->next = c->next;
	else
		head = c->next;
	if (c->next != nullptr)
		c->next->prev = c->prev;
	else
		tail = c->prev;
	c->next = c->prev = nullptr;
}

namespace {

constexpr int64_t first_block = 8;

// Doubles the records the handle has; false when out of memory.
bool grow_pool(vorn_async *a)
{
	int64_t have = 0;
	for (pool_block *b = a->blocks; b != nullptr; b = b->next)
		have += b->count;
	const int64_t n = have == 0 ? first_block : have;
	auto *b = static_cast<pool_block *>(calloc(1, sizeof(pool_block) + static_cast<size_t>(n) * sizeof(call)));
	if (b == nullptr)
		return false;
	b->count = n;
	b->next = a->blocks;
	a->blocks = b;
	call *calls = reinterpret_cast<call *>(b + 1);
	for (int64_t i = 0; i < n; i++)
		a->free_calls.push_back(&calls[i]);
	return true;
}

bool begins_with_fail(const char *answer, size_t len)
{
	return len >= 4 && memcmp(answer, "FAIL", 4) == 0;
}

// The result and the decoded values of call c from its exchange.
void decode(vorn_async *a, call *c, int rc, const char *answer, size_t len, vorn_async_result &r)
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(answer);
	switch (c->kind) {
	case op::row:
		r.result = result_by_kind(c->row_kind, rc, answer, len);
		break;
	case op::role:
		r.result = status_result(rc);
		if (r.result == 0)
			r.role = answer_signed_byte(bytes, len, 0);
		break;
	case op::conn_status:
		r.result = status_result(rc);
		if (r.result == 0) {
			r.status1 = answer_signed_byte(bytes, len, 0);
			r.status2 = answer_signed_byte(bytes, len, 4);
		}
		break;
	case op::bh_status:
		r.result = status_result(rc);
		if (r.result == 0)
			r.conn_status = answer_byte(bytes, len, 0);
		break;
	case op::bh_type:
		r.result = status_result(rc);
		if (r.result == 0)
			r.conn_type = answer_byte(bytes, len, 0);
		break;
	case op::client_db:
		r.result = rc < 0 ? -1 : static_cast<int>(len / commands::client_record_size);
		r.clients = bytes;
		r.client_count = r.result < 0 ? 0 : r.result;
		break;
	case op::interfaces:
		r.result = status_result(rc);
		break;
	case op::dump:
		r.result = result_by_kind(command_kind::status, rc, answer, len);
		if (r.result == 0) {
			r.result = read_report(*c->dump, c->text + c->path_at, a->report, &r.report_len);
			if (r.result == 0)
				r.report = a->report;
		}
		break;
	case op::scan_poll:
		// An answer reaches here only when it ends the poll: results came.
		r.result = c->at == phase::pausing ? VORN_NO_ANSWER : status_result(rc);
		r.polls = c->polls;
		break;
	case op::request:
	case op::tool:
		r.result = rc;
		break;
	}
}

// A tool call's record outlives its cancel: it reaps the child later.
void run_callback(vorn_async *a, call *c, const vorn_async_result &r, bool keep_record = false)
{
	const vorn_async_cb cb = c->cb;
	void *userdata = c->userdata;
	c->cb = nullptr;
	if (!keep_record)
		release(a, c);
	a->callbacks++;
	if (cb != nullptr)
		cb(&r, userdata);
}

} // namespace

call *new_call(vorn_async *a, op kind, vorn_async_cb cb, void *userdata)
{
	if (a->closing) {
		errno = ECANCELED;
		return nullptr;
	}
	if (a->free_calls.empty() && !grow_pool(a)) {
		errno = ENOMEM;
		return nullptr;
	}
	call *c = a->free_calls.head;
	a->free_calls.remove(c);
	char *long_text = c->long_text;
	memset(c, 0, offsetof(call, text));
	c->long_text = long_text;
	c->kind = kind;
	c->cb = cb;
	c->userdata = userdata;
	c->reply_wait_ms = a->reply_wait_ms;
	c->pidfd = -1;
	c->datagram = c->text;
	return c;
}

void release(vorn_async *a, call *c)
{
	c->at = phase::free;
	a->free_calls.push_front(c);
}

uint32_t submit(vorn_async *a, call *c)
{
	if (++a->last_id == 0)
		a->last_id = 1;
	c->id = a->last_id;
	if (c->at == phase::free) {
		c->at = phase::queued;
		a->queue.push_back(c);
		pump(a);
	}
	arm(a);
	return c->id;
}

uint32_t submit_done(vorn_async *a, call *c, int result, int error)
{
	c->at = phase::done;
	c->result = result;
	c->error = error;
	a->done.push_back(c);
	return submit(a, c);
}

void finish(vorn_async *a, call *c, int rc, const char *answer, size_t len, int error)
{
	vorn_async_result r = {};
	r.id = c->id;
	r.answer = rc >= 0 ? answer : "";
	r.answer_len = rc >= 0 ? len : 0;
	decode(a, c, rc, answer, r.answer_len, r);
	r.error = r.result < 0 ? error : 0;
	if (rc >= 0 && c->kind != op::tool)
		r.refused = c->kind == op::row && c->row_kind == command_kind::acknowledged ? r.result != 0
											  : begins_with_fail(answer, len);
	run_callback(a, c, r);
}

void finish_done(vorn_async *a, call *c, bool keep_record)
{
	vorn_async_result r = {};
	r.id = c->id;
	r.result = c->result;
	r.error = c->error;
	r.answer = "";
	run_callback(a, c, r, keep_record);
}

bool grow_rx(vorn_async *a, size_t capacity)
{
	if (capacity <= a->rx_size && a->rx != nullptr)
		return true;
	// Two datagrams of the capacity and their NULs (see read_lane).
	char *bigger = static_cast<char *>(malloc(2 * (capacity + 1)));
	if (bigger == nullptr) {
		errno = ENOMEM;
		return false;
	}
	// The callback running now may still read its answer in the old
	// buffer; one that ran before it has returned.
	if (a->depth > 0) {
		free(a->rx_old);
		a->rx_old = a->rx;
	} else {
		free(a->rx);
	}
	a->rx = bigger;
	a->rx_size = capacity;
	return true;
}

} // namespace vorn::async

namespace {

using namespace vorn::async;

// The call of id wherever it is, and the lane it is on (-1 for none).
call *find(vorn_async *a, uint32_t id, int *lane)
{
	*lane = -1;
	for (int i = 0; i < lane_count; i++)
		if (a->lanes[i].busy != nullptr && a->lanes[i].busy->id == id) {
			*lane = i;
			return a->lanes[i].busy;
		}
	call_list *const lists[] = {&a->queue, &a->timed, &a->done};
	for (call_list *l : lists)
		for (call *c = l->head; c != nullptr; c = c->next)
			if (c->id == id)
				return c;
	return nullptr;
}

} // namespace

int vorn_async_cancel(struct vorn_async *a, uint32_t id)
{
	int lane;
	call *c = id == 0 ? nullptr : find(a, id, &lane);
	if (c == nullptr) {
		errno = ENOENT;
		return -1;
	}
	if (lane >= 0) {
		// Its answer may still come: the socket goes with it.
		retire_lane(a, lane);
	} else if (c->at == phase::queued) {
		a->queue.remove(c);
	} else if (c->at == phase::done) {
		a->done.remove(c);
	} else if (c->at != phase::child) {
		a->timed.remove(c);
	}
	c->result = VORN_CANCELLED;
	c->error = ECANCELED;
	// A child runs on; its record stays, under no id, to reap it.
	const bool child = c->at == phase::child;
	finish_done(a, c, child);
	if (child)
		c->id = 0;
	arm(a);
	return 0;
}

namespace vorn::async {

void free_pool(vorn_async *a)
{
	for (pool_block *b = a->blocks, *next; b != nullptr; b = next) {
		next = b->next;
		call *calls = reinterpret_cast<call *>(b + 1);
		for (int64_t i = 0; i < b->count; i++)
			free(calls[i].long_text);
		free(b);
	}
	a->blocks = nullptr;
}

// Every call not yet ended, its callback run with VORN_CANCELLED; again
// while callbacks queue more (they cannot: new_call refuses while closing).
void cancel_all(vorn_async *a)
{
	for (;;) {
		uint32_t id = 0;
		for (const lane &l : a->lanes)
			if (l.busy != nullptr)
				id = l.busy->id;
		call_list *const lists[] = {&a->queue, &a->done, &a->timed};
		for (call_list *l : lists)
			for (call *c = l->head; c != nullptr && id == 0; c = c->next)
				id = c->id;
		if (id == 0)
			return;
		vorn_async_cancel(a, id);
	}
}

} // namespace vorn::async
