// SPDX-License-Identifier: MIT
// Call records: a free list that grows a record at a time when it is empty
// and is kept, the one function that moves a call between its phases (and
// keeps the deadlines in order), and the one way a call ends (its
// callback, exactly once).
#include "async/engine.h"

#include "cmd/builders.h"
#include "cmd/frame.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace vorn::async {

void call_list::insert_after(call *at, call *c)
{
	c->prev = at;
	c->next = at != nullptr ? at->next : head;
	*(c->next != nullptr ? &c->next->prev : &tail) = c;
	*(at != nullptr ? &at->next : &head) = c;
}

void call_list::remove(call *c)
{
	*(c->prev != nullptr ? &c->prev->next : &head) = c->next;
	*(c->next != nullptr ? &c->next->prev : &tail) = c->prev;
}

namespace {

bool has_deadline(phase p)
{
	return p >= phase::sending;
}

call_list *list_of(vorn_async *a, phase p)
{
	if (p == phase::queued)
		return &a->queue;
	return has_deadline(p) ? &a->timed : nullptr;
}

// Whether call x was queued before call y (ids wrap).
bool older(const call *x, const call *y)
{
	return static_cast<int32_t>(x->id - y->id) < 0;
}

// In the queue by age, so that a scan poll back from its pause keeps its
// place; a new call goes last at once.
void insert_queued(vorn_async *a, call *c)
{
	call *at = a->queue.tail;
	while (at != nullptr && older(c, at))
		at = at->prev;
	a->queue.insert_after(at, c);
}

// In the deadline list after every deadline not later than its own: found
// from the end, where a new deadline mostly belongs (the waits are alike).
void insert_timed(vorn_async *a, call *c)
{
	call *at = a->timed.tail;
	while (at != nullptr && ms_until(at->due, c->due) > 0) // at's deadline is later
		at = at->prev;
	a->timed.insert_after(at, c);
}

// The result of call c from its exchange's rc and answer.
int decode(vorn_async *a, call *c, int rc, const unsigned char *answer, size_t len, vorn_async_result &r)
{
	const int status = status_result(rc);
	if (rc == VORN_CANCELLED || rc == VORN_OTHER_OWNER)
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
		if (status == 0 && writable(a, a->report) &&
		    read_report(*c->dump, c->text + c->path_at, a->report.bytes, &r.report_len) == 0) {
			r.report = a->report.bytes;
			return 0;
		}
		return status == 0 ? -1 : status;
	case op::scan_poll:
		// Polls used up while the daemon still answered that it waits: the
		// scan has not finished, as the blocking poll says.
		r.polls = c->polls;
		if (status == 0 && is_waiting_answer(reinterpret_cast<const char *>(answer), len))
			return VORN_NO_ANSWER;
		return status;
	case op::interfaces:
		return status;
	case op::request:
	case op::tool:
		break;
	}
	return rc;
}

} // namespace

void set_phase(vorn_async *a, call *c, phase p, msec due)
{
	if (call_list *from = list_of(a, c->at))
		from->remove(c);
	c->at = p;
	c->due = due;
	if (p == phase::queued)
		insert_queued(a, c);
	else if (has_deadline(p))
		insert_timed(a, c);
}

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
	c->row_kind = command_kind::any_answer;
	c->cb = cb;
	c->userdata = userdata;
	c->reply_wait_ms = a->reply_wait_ms;
	c->lane = -1;
	c->datagram = c->text;
	return c;
}

// Back on the free list; c is on no other list.
void release(vorn_async *a, call *c)
{
	set_phase(a, c, phase::free);
	c->next = a->free_calls;
	a->free_calls = c;
}

// c in phase free goes to the queue; one that already failed (done) or
// runs a child keeps its phase.
uint32_t submit(vorn_async *a, call *c)
{
	if (++a->last_id == 0)
		a->last_id = 1;
	c->id = a->last_id;
	if (c->at == phase::free)
		set_phase(a, c, phase::queued);
	pump(a);
	if (a->entries == 0)
		arm(a);
	return c->id;
}

void fail(vorn_async *a, call *c, int err, int rc)
{
	c->error = err;
	c->rc = rc;
	set_phase(a, c, phase::done, now_ms());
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
	r.error = r.result < 0 ? error : 0;
	if (rc >= 0 && c->kind != op::tool)
		r.refused = refusal_of(c->row_kind, r.answer, r.answer_len) != refusal::none;
	const vorn_async_cb cb = c->cb;
	void *userdata = c->userdata;
	c->cb = nullptr;
	if (keep_record)
		c->id = 0;
	else
		release(a, c);
	run_callback(a, cb, r, userdata, rc == VORN_CANCELLED);
}

// The free records, and those of cancelled tool lines that only waited to
// reap their child, which is now the caller's.
void free_records(vorn_async *a)
{
	call *const lists[] = {a->queue.head, a->timed.head, a->free_calls};
	for (call *c : lists)
		while (c != nullptr) {
			call *next = c->next;
			free(c->long_text);
			free(c);
			c = next;
		}
	a->queue = {};
	a->timed = {};
	a->free_calls = nullptr;
}

void cancel(vorn_async *a, call *c)
{
	// Its answer may still come: the socket goes with it.
	if (c->lane >= 0)
		retire_lane(a, c->lane);
	// A child runs on; its record stays, under no id, to reap it.
	finish(a, c, VORN_CANCELLED, "", 0, ECANCELED, c->at == phase::child);
}

// Every call not yet ended, its callback run with VORN_CANCELLED; the
// callbacks cannot queue more (new_call refuses while closing), but may
// cancel others. The records of cancelled tool lines, under no id, only
// wait for their child.
void cancel_all(vorn_async *a)
{
	call_list *const lists[] = {&a->queue, &a->timed};
	for (call_list *l : lists)
		for (call *c = l->head; c != nullptr;) {
			call *next = c->next;
			if (c->id != 0) {
				cancel(a, c);
				next = l->head; // the callback may have ended others
			}
			c = next;
		}
}

} // namespace vorn::async

namespace {

using namespace vorn::async;

call *find(vorn_async *a, uint32_t id)
{
	call_list *const lists[] = {&a->queue, &a->timed};
	for (call_list *l : lists)
		for (call *c = l->head; c != nullptr; c = c->next)
			if (c->id == id)
				return c;
	return nullptr;
}

} // namespace

int vorn_async_cancel(struct vorn_async *a, uint32_t id)
{
	call *c = id != 0 ? find(a, id) : nullptr;
	if (c == nullptr) {
		errno = ENOENT;
		return -1;
	}
	enter(a);
	cancel(a, c);
	return leave(a, 0);
}
