// SPDX-License-Identifier: MIT
// The daemon vornctl talks to: the socket, the one event-loop handle on it
// (or, for a run without a deadline, a connection for the blocking calls),
// a simulator started for --simulate, and the exchange of one command with
// the judgement of its answer.
#pragma once

#include "vornctl.h"

#include "cmd/table.h"

namespace vornctl {

// Uses path for the connection (-p); null: $VORN_CTRL, else the daemon's
// usual path.
void use_socket(const char *path);

// Starts vornd-sim on a socket in a private directory and uses it; false with
// r's error set (exit 3) when it cannot be found or does not start.
bool start_simulator(result &r);

// The socket in use, as given.
const char *socket_address();

// Talks to a daemon socket of any owner (--trust-socket-owner); otherwise
// one of a user other than root or the caller is refused.
void trust_any_socket_owner();

// The library's event-loop handle on the daemon's socket, opened on first
// use; null with r's error set: exit 3 when no daemon is at the socket, 1
// when its owner is not trusted or the client socket cannot be made. While
// it is open, the stop signals are caught (cleanup.h).
vorn_async *handle(result &r);

// Whether the handle or the connection is open.
bool connected();

// Closes the handle and the connection and ends a simulator. A stop signal caught while the
// handle was open then ends vornctl with 128 + the signal, as the signal
// would have at once: nothing is left behind by then.
void end_daemon();

// The daemon's answer to one command, in a buffer of the caller's.
struct answer {
	int rc = -1; // the exchange's result
	int err = 0; // errno after it
	size_t len = 0;
	char *bytes;     // NUL after the answer
	size_t capacity; // bytes received at most; the buffer holds one more

	answer(char *buf, size_t cap) : bytes(buf), capacity(cap) {}
};

// An answer of up to one datagram, in a buffer of its own. vornctl takes
// the whole answer, more than a row's reply capacity, so that the daemon's
// reason for a refusal is shown whole; the kind judges it as it would the
// library's shorter copy.
struct datagram_answer : answer {
	char storage[vorn::max_datagram_size + 1];

	datagram_answer() : answer(storage, vorn::max_datagram_size) {}
};

// Sends text (len bytes) for a command of this kind and waits for the
// answer, within the run's deadline (loop.h). True when the daemon
// answered and did not refuse: an answer that begins with "FAIL", or for
// an acknowledged command any answer that does not begin with "OK", is a
// refusal. Otherwise inv.r holds the exit code and the error: 3 no daemon,
// 4 no answer, 5 busy socket, 1 refused (with the daemon's reason) or
// failed; the answer, when there was one, is in the document as "answer".
bool ask(invocation &inv, vorn::command_kind kind, const char *text, size_t len, answer &a);

// Puts the answer line in the document as "answer" and in the text.
void show_answer(invocation &inv, const answer &a);

} // namespace vornctl
