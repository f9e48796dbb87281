// Call records: a free list that grows by blocks and is kept, the list of
// calls not ended, and the one way a call ends (its callback, exactly once).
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
	*(tail != nullptr ? &tail->next : &head) = c;
	tail = c;
}

void call_list::remove(call *c)
{
	*(c->prev != nullptr ? &c->prev->next : &head) = c->next;
	*(c->next != nullptr ? &c->next->prev : &tail) = c->prev;
}

namespace {

// Doubles the records the handle has; false when out of memory.
bool grow_pool(vorn_async *a)
{
	int64_t n = 0;
	for (pool_block *b = a->blocks; b != nullptr; b = b->next)
		n += b->count;
	if (n == 0)
		n = 8;
	auto *b = static_cast<pool_block *>(calloc(1, sizeof(pool_block) + static_cast<size_t>(n) * sizeof(call)));
	if (b == nullptr)
		return false;
	b->count = n;
	b->next = a->blocks;
	a->blocks = b;
	call *calls = reinterpret_cast<call *>(b + 1);
	for (int64_t i = 0; i < n; i++)
		release(a, &calls[i]);
	return true;
}

// The result of call c from its exchange's rc and answer.
int decode(vorn_async *a, call *c, int rc, const unsigned char *answer, size_t len, vorn_async_result &r)
{
	const int status = status_result(rc);
	switch (c->kind) {
	case op::row:
		return result_by_kind(c->row_kind, rc, reinterpret_cast<const char *>(answer), len);
	case op::role:
		if (status == 0)
			r.role = answer_signed_byte(answer, len, 0);
		return status;
	case op::conn_status:
		if (status == 0) {
			r.status1 = answer_signed_byte(answer, len, 0);
			r.status2 = answer_signed_byte(answer, len, 4);
		}
		return status;
	case op::bh_status:
		if (status == 0)
			r.conn_status = answer_byte(answer, len, 0);
		return status;
	case op::bh_type:
		if (status == 0)
			r.conn_type = answer_byte(answer, len, 0);
		return status;
	case op::client_db:
		if (rc < 0)
			return -1;
		r.clients = answer;
		r.client_count = static_cast<int>(len / commands::client_record_size);
		return r.client_count;
	case op::dump:
		if (status == 0 && read_report(*c->dump, c->text + c->path_at, a->report, &r.report_len) == 0) {
			r.report = a->report;
			return 0;
		}
		return status == 0 ? -1 : status;
	case op::scan_poll:
		// An answer reaches here only when it ends the poll: results came.
		r.polls = c->polls;
		return c->at == phase::pausing ? VORN_NO_ANSWER : status;
	case op::interfaces:
		return status;
	case op::request:
	case op::tool:
		break;
	}
	return rc;
}

} // namespace

call *new_call(vorn_async *a, op kind, vorn_async_cb cb, void *userdata)
{
	if (a->closing) {
		errno = ECANCELED;
		return nullptr;
	}
	if (a->free_calls == nullptr && !grow_pool(a)) {
		errno = ENOMEM;
		return nullptr;
	}
	call *c = a->free_calls;
	a->free_calls = c->next;
	memset(c, 0, offsetof(call, text));
	c->kind = kind;
	c->cb = cb;
	c->userdata = userdata;
	c->reply_wait_ms = a->reply_wait_ms;
	c->lane = -1;
	c->datagram = c->text;
	return c;
}

void release(vorn_async *a, call *c)
{
	c->at = phase::free;
	c->next = a->free_calls;
	a->free_calls = c;
}

uint32_t submit(vorn_async *a, call *c)
{
	if (++a->last_id == 0)
		a->last_id = 1;
	c->id = a->last_id;
	if (c->at == phase::free)
		c->at = phase::queued;
	a->calls.push_back(c);
	pump(a);
	arm(a);
	return c->id;
}

void fail(vorn_async *a, call *c, int err)
{
	(void)a;
	c->at = phase::done;
	c->error = err;
	c->due = now();
}

uint32_t submit_failed(vorn_async *a, call *c, int err)
{
	fail(a, c, err);
	return submit(a, c);
}

void finish(vorn_async *a, call *c, int rc, const char *answer, size_t len, int error, bool keep_record)
{
	vorn_async_result r = {};
	r.id = c->id;
	r.answer = rc >= 0 ? answer : "";
	r.answer_len = rc >= 0 ? len : 0;
	r.result = decode(a, c, rc, reinterpret_cast<const unsigned char *>(r.answer), r.answer_len, r);
	if (error == ECANCELED)
		r.result = VORN_CANCELLED;
	r.error = r.result < 0 ? error : 0;
	if (rc >= 0 && c->kind != op::tool)
		r.refused = c->kind == op::row && c->row_kind == command_kind::acknowledged
				    ? r.result != 0
				    : len >= 4 && memcmp(answer, "FAIL", 4) == 0;
	const vorn_async_cb cb = c->cb;
	void *userdata = c->userdata;
	c->cb = nullptr;
	if (!keep_record) {
		a->calls.remove(c);
		release(a, c);
	}
	a->callbacks++;
	if (cb != nullptr)
		cb(&r, userdata);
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
// A cancelled tool line's record, under no id, only waits for its child.
void cancel_all(vorn_async *a)
{
	for (call *c = a->calls.head; c != nullptr;)
		if (c->id != 0 && vorn_async_cancel(a, c->id) == 0)
			c = a->calls.head;
		else
			c = c->next;
}

} // namespace vorn::async

int vorn_async_cancel(struct vorn_async *a, uint32_t id)
{
	using namespace vorn::async;
	call *c = a->calls.head;
	while (c != nullptr && (id == 0 || c->id != id))
		c = c->next;
	if (c == nullptr) {
		errno = ENOENT;
		return -1;
	}
	// Its answer may still come: the socket goes with it.
	if (c->lane >= 0)
		retire_lane(a, c->lane);
	// A child runs on; its record stays, under no id, to reap it.
	const bool child = c->at == phase::child;
	finish(a, c, -1, "", 0, ECANCELED, child);
	if (child)
		c->id = 0;
	arm(a);
	return 0;
}
