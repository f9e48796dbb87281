// Call records: a free list that grows a record at a time when it is empty
// and is kept, the list of calls not ended, and the one way a call ends (its
// callback, exactly once).
#include "async/engine.h"

#include "cmd/frame.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace vorn::async {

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

// The result of call c from its exchange's rc (or VORN_CANCELLED) and answer.
int decode(vorn_async *a, call *c, int rc, const unsigned char *answer, size_t len, vorn_async_result &r)
{
	const int status = status_result(rc);
	if (rc == VORN_CANCELLED)
		return rc;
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
	call *c = a->free_calls;
	if (c == nullptr)
		c = static_cast<call *>(calloc(1, sizeof(call)));
	if (c == nullptr) {
		errno = ENOMEM;
		return nullptr;
	}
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

void fail(call *c, int err)
{
	c->at = phase::done;
	c->error = err;
	c->due = now();
}

uint32_t submit_failed(vorn_async *a, call *c, int err)
{
	fail(c, err);
	return submit(a, c);
}

void finish(vorn_async *a, call *c, int rc, const char *answer, size_t len, int error, bool keep_record)
{
	vorn_async_result r = {};
	r.id = c->id;
	r.answer = rc >= 0 ? answer : "";
	r.answer_len = rc >= 0 ? len : 0;
	r.result = decode(a, c, rc, reinterpret_cast<const unsigned char *>(r.answer), r.answer_len, r);
	r.error = r.result < 0 ? error : 0;
	if (rc >= 0 && c->kind != op::tool)
		r.refused = c->kind == op::row && c->row_kind == command_kind::acknowledged
				    ? r.result != 0
				    : len >= 4 && memcmp(answer, "FAIL", 4) == 0;
	const vorn_async_cb cb = c->cb;
	void *userdata = c->userdata;
	c->cb = nullptr;
	if (keep_record) {
		c->id = 0;
	} else {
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

// The free records, and those of cancelled tool lines that only waited to
// reap their child, which is now the caller's.
void free_records(vorn_async *a)
{
	call *const lists[] = {a->calls.head, a->free_calls};
	for (call *c : lists)
		while (c != nullptr) {
			call *next = c->next;
			free(c->long_text);
			free(c);
			c = next;
		}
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
	finish(a, c, VORN_CANCELLED, "", 0, ECANCELED, c->at == phase::child);
	arm(a);
	return 0;
}
