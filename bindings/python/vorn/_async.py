# SPDX-License-Identifier: MIT
"""The library's event-loop handle (vorn_async_*) for the package: calls with
callbacks on one descriptor, driven by asyncio (vorn.aio) or, for the
blocking Connection, by a wait on that descriptor (run())."""

from __future__ import annotations

import ctypes
import errno as errno_codes
from dataclasses import dataclass
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple, Union

from . import _lib, _poll
from .decode import Interface, Topology, decode_interfaces, decode_topology
from .errors import Error, NoAnswer, Refused, ShortAnswer
from .values import BackhaulStatus, BackhaulType, ConnectionState, Role, named

# Decodes the value of a call from its result, during the callback.
Value = Callable[[_lib.AsyncResult], Any]


@dataclass(frozen=True)
class Result:
    """What one call of the event-loop interface gave.

    ``value`` is what the blocking method returns (None for commands that
    return nothing), ``answer`` the daemon's answer bytes (the last poll's
    for the scan result poll; b"" when none came), ``refused`` whether the
    daemon refused: the answer begins with "FAIL", or an acknowledged
    command's answer is not "OK". ``result`` and ``errno`` are the C
    function's code and error number (0 when none).
    """

    id: int
    result: int
    errno: int
    answer: bytes
    refused: bool
    value: Any = None


def raise_for(call: str, r: Result) -> None:
    """Raise what a call's result means: Refused, NoAnswer, ShortAnswer or Error; else return."""
    if r.refused:
        raise Refused(call, r.result, None, r.answer)
    if r.result >= 0:
        return
    err = r.errno or None
    # The no-answer time-out is the call's own, whatever the kind folds it into.
    if r.result == _lib.VORN_NO_ANSWER or r.errno == errno_codes.ETIMEDOUT:
        raise NoAnswer(call, r.result, err)
    if r.result == _lib.VORN_THREE_BYTE_ANSWER:
        raise ShortAnswer(call, r.result, err)
    if r.result == _lib.VORN_CANCELLED:
        raise Error(call, r.result, err, "the connection was closed before the answer came")
    raise Error(call, r.result, err)


def _bytes(ptr: "ctypes._Pointer[Any]", size: int) -> bytes:
    return ctypes.string_at(ptr, size) if size else b""


class Handle:
    """One vorn_async handle. Owned by one thread; every call's callback runs
    from dispatch() (or from cancel() and close())."""

    def __init__(self, path: bytes, reply_timeout_ms: Optional[int] = None) -> None:
        self._lib = _lib.lib()
        self._calls: Dict[int, Tuple[Value, Callable[[Result], None]]] = {}
        self._on_event: Optional[Callable[[int, bytes], None]] = None
        # One C callback each for all calls and for the events: the call's id
        # finds its waiter, so nothing is kept alive per call but the entry.
        self._result_cb = _lib.RESULT_CB(self._result)
        self._event_cb = _lib.EVENT_CB(self._event)
        self._ptr: Optional[int] = self._c("vorn_async_open", path)
        if reply_timeout_ms is not None:
            try:
                self._c("vorn_async_set_reply_timeout_ms", self._ptr, reply_timeout_ms)
            except BaseException:
                self.close()
                raise

    def _c(self, name: str, *args: Any) -> Any:
        ctypes.set_errno(0)
        result = getattr(self._lib, name)(*args)
        _lib.check(name, result, ctypes.get_errno())
        return result

    def _open_ptr(self) -> int:
        if self._ptr is None:
            raise ValueError("the connection is closed")
        return self._ptr

    def fileno(self) -> int:
        return self._lib.vorn_async_get_fd(self._open_ptr())

    def dispatch(self) -> int:
        return self._c("vorn_async_dispatch", self._open_ptr())

    def queue(self, name: str, args: Sequence[Any], value: Value, done: Callable[[Result], None]) -> int:
        """Queue the call ``name`` (a ..._async function) and return its id; done(result) runs once."""
        call_id = self._c(name, self._open_ptr(), *args, self._result_cb, None)
        self._calls[call_id] = (value, done)
        return call_id

    def cancel(self, call_id: int) -> None:
        """Cancel a call whose callback has not run; one that has is left alone."""
        if self._ptr is not None and call_id in self._calls:
            self._lib.vorn_async_cancel(self._ptr, call_id)

    def attach(self, on_event: Callable[[int, bytes], None]) -> None:
        """Events (and the gone / re-attached notices) go to on_event(kind, text)."""
        self._on_event = on_event
        self._c("vorn_async_attach", self._open_ptr(), self._event_cb, None)

    def detach(self) -> None:
        self._on_event = None
        self._c("vorn_async_detach", self._open_ptr())

    def close(self) -> None:
        """Close the handle; calls still open get VORN_CANCELLED. Again: nothing."""
        ptr, self._ptr = self._ptr, None
        if ptr is not None:
            self._lib.vorn_async_close(ptr)
        self._on_event = None

    def _result(self, r_ptr: "ctypes._Pointer[_lib.AsyncResult]", _userdata: Any) -> None:
        r = r_ptr.contents
        value, done = self._calls.pop(r.id)
        answer = _bytes(r.answer, r.answer_len)
        done(Result(r.id, r.result, r.error, answer, bool(r.refused), value(r) if r.result >= 0 else None))

    def _event(self, e_ptr: "ctypes._Pointer[_lib.AsyncEvent]", _userdata: Any) -> None:
        if self._on_event is not None:
            e = e_ptr.contents
            self._on_event(e.kind, _bytes(e.text, e.len))

    def run(self, name: str, args: Sequence[Any], value: Value) -> Result:
        """Queue one call and dispatch until its result came: the blocking form."""
        box = []
        call_id = self.queue(name, args, value, box.append)
        try:
            while not box:
                # The descriptor is readable when there is work, deadlines included.
                _poll.readable(self.fileno())
                self.dispatch()
        except BaseException:
            self.cancel(call_id)
            raise
        return box[0]


# Values decoded from a result, by command.
def no_value(r: _lib.AsyncResult) -> None:
    return None


def result_code(r: _lib.AsyncResult) -> int:
    return r.result


def answer_bytes(r: _lib.AsyncResult) -> bytes:
    return _bytes(r.answer, r.answer_len)


def role(r: _lib.AsyncResult) -> Union[Role, int]:
    return named(Role, r.role)


def conn_status(r: _lib.AsyncResult) -> Tuple[Union[ConnectionState, int], int]:
    return named(ConnectionState, r.status1), r.status2


def bh_conn_status(r: _lib.AsyncResult) -> Union[BackhaulStatus, int]:
    return named(BackhaulStatus, r.conn_status)


def bh_conn_type(r: _lib.AsyncResult) -> Union[BackhaulType, int]:
    return named(BackhaulType, r.conn_type)


def client_records(r: _lib.AsyncResult) -> list:
    size = _lib.VORN_CLIENT_RECORD_SIZE
    raw = _bytes(r.clients, r.client_count * size)
    return [raw[i * size:(i + 1) * size] for i in range(r.client_count)]


def interfaces(r: _lib.AsyncResult) -> bytes:
    # As the blocking call's buffer: the answer at the start of 900 bytes.
    return answer_bytes(r).ljust(_lib.VORN_AP_ANSWER_SIZE, b"\0")


def interface_list(r: _lib.AsyncResult) -> List[Interface]:
    return decode_interfaces(answer_bytes(r))


def report(r: _lib.AsyncResult) -> str:
    return _bytes(r.report, r.report_len).decode("utf-8", "surrogateescape")


def topology(r: _lib.AsyncResult) -> Topology:
    return decode_topology(report(r))


def polls(r: _lib.AsyncResult) -> int:
    return r.polls
