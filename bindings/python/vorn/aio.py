# SPDX-License-Identifier: MIT
"""vorn.aio: the daemon's commands as coroutines, on the library's event-loop handle.

    async with vorn.aio.Connection(path) as c:
        result = await c.mandate_steer(sta, target)
        async for event in c.events():
            ...

A Connection owns one handle of the library (vorn_async_open); its one
descriptor is watched by the running loop (loop.add_reader), so no call
blocks the loop: many calls may be outstanding at once, each ends by its own
deadline (the reply wait, 10 s unless ``reply_timeout`` says otherwise).
Every command returns a Result (its ``value`` is what the blocking method
of vorn.Connection returns); a refusal raises Refused with the daemon's
reason, no answer in time NoAnswer. Cancelling the awaiting task cancels
the library's call. A connection belongs to the loop it was opened in.
"""

from __future__ import annotations

import asyncio
import collections
import inspect
from dataclasses import dataclass
from typing import Any, Callable, Deque, Dict, List, Optional, Sequence, Tuple, Union

from . import _async, _lib
from . import connection as _blocking
from ._async import Result
from .connection import Text, _byte, _text, mac_text, parse_mac, scan_arguments
from .monitor import Event

__all__ = ["BACKLOG", "Connection", "Events", "Notice", "Result"]


# Events and notices that wait unread in an Events iterator: the most recent
# ones; older ones are let go and counted, as vorn.Monitor does, so that a
# flood of events that nobody reads cannot fill the memory.
BACKLOG = 1000


@dataclass(frozen=True)
class Notice:
    """What events() says besides events: ``kind`` "daemon_gone" (the daemon
    went away; the handle attaches again when it is back), "reattached"
    (attached again to a daemon that came back: events may have been missed)
    or "dropped" (``count`` older events and notices were let go unread, as
    more than ``BACKLOG`` waited; the ones after it are the most recent)."""

    kind: str
    count: int = 0


_NOTICES = {_lib.VORN_ASYNC_DAEMON_GONE: "daemon_gone", _lib.VORN_ASYNC_REATTACHED: "reattached"}


class Events:
    """The daemon's events as an async iterator of Event and Notice.

    Attaches when made (Connection.events()); ends, detached, on aclose(),
    at the end of an ``async with`` block or when the connection closes
    (events not read by then are dropped). Until then events wait in the
    iterator, in order, until they are read: the last ``BACKLOG`` of them;
    the next read after older ones were let go gives Notice("dropped",
    count) first.
    """

    def __init__(self, conn: "Connection") -> None:
        self._conn = conn
        self._waiting: Deque[Union[Event, Notice]] = collections.deque()
        self._dropped = 0
        self._ready = asyncio.Event()  # set while a read would not wait
        self._open = True
        conn._handle_open().attach(self._on_event)

    def _on_event(self, kind: int, text: bytes) -> None:
        if kind == _lib.VORN_ASYNC_EVENT:
            self._hold(Event.parse(text))
        elif kind in _NOTICES:
            self._hold(Notice(_NOTICES[kind]))

    def _hold(self, item: Union[Event, Notice]) -> None:
        if len(self._waiting) >= BACKLOG:
            self._waiting.popleft()
            self._dropped += 1
        self._waiting.append(item)
        self._ready.set()

    def _end(self) -> None:
        if self._open:
            self._open = False
            # Events not read yet are dropped: the iteration ends now.
            self._waiting.clear()
            self._dropped = 0
            self._ready.set()

    def __aiter__(self) -> "Events":
        return self

    async def __anext__(self) -> Union[Event, Notice]:
        while True:
            if self._dropped:
                # The gap is before the oldest item still held: told first.
                count, self._dropped = self._dropped, 0
                return Notice("dropped", count)
            if self._waiting:
                return self._waiting.popleft()
            if not self._open:
                raise StopAsyncIteration
            self._ready.clear()
            await self._ready.wait()

    async def aclose(self) -> None:
        """Detach ("DETACH", not waited for) and end the iteration; again: nothing."""
        if self._open:
            self._end()
            self._conn._events_closed(self)

    async def __aenter__(self) -> "Events":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await self.aclose()


def _one(convert: Callable[[Any], Any]) -> Callable[[Any], Tuple[Any, ...]]:
    return lambda value: (convert(value),)


def _optional_text(value: Optional[Text]) -> Tuple[Optional[bytes]]:
    return (None if value is None else _text(value),)


def _payload(value: bytes) -> Tuple[bytes, bytes]:
    data = bytes(value)
    return _text(len(data)), data


_TEXT, _BYTE, _MAC, _MAC_TEXT, _SIZE = _one(_text), _one(_byte), _one(parse_mac), _one(mac_text), _one(int)
_Convert = Callable[[Any], Tuple[Any, ...]]

# name: (C function without "vorn_interface_" and "_async", the conversion to
# C arguments of each parameter of vorn.Connection's method of that name,
# value of the result). The parameters' names and defaults are that method's.
_COMMANDS: Dict[str, Tuple[str, Tuple[_Convert, ...], _async.Value]] = {
    "set_enrollee_bh_info": ("set_enrollee_bh_info", (_TEXT, _BYTE), _async.no_value),
    "set_bss_role": ("set_bss_role", (_MAC, _BYTE), _async.no_value),
    "trigger_map_wps": ("trigger_map_wps", (_TEXT,), _async.no_value),
    "trigger_bh_steer": ("trigger_bh_steer", (_TEXT, _MAC_TEXT), _async.no_value),
    "select_best_ap": ("select_best_ap", (), _async.no_value),
    "set_rssi_thresh": ("set_rssi_thresh", (_TEXT,), _async.no_value),
    "set_chutil_thresh": ("set_ChUtil_thresh", (_TEXT, _TEXT, _TEXT), _async.no_value),
    "mandate_steer": ("mandate_steer", (_MAC_TEXT, _MAC_TEXT), _async.no_value),
    "bh_steer": ("bh_steer", (_TEXT, _MAC_TEXT), _async.no_value),
    "set_steer": ("Set_Steer", (_TEXT,), _async.no_value),
    "config_renew": ("config_renew", (), _async.no_value),
    "set_renew": ("set_renew", (), _async.no_value),
    "set_dhcp_ctl": ("set_dhcp_ctl", (), _async.no_value),
    "read_bh_config": ("read_bh_config", (), _async.no_value),
    "force_ch_switch": ("forceChSwitch", (_TEXT, _TEXT, _TEXT, _TEXT), _async.no_value),
    "set_txpower_percentage": ("set_txpower_percentage", (_TEXT, _TEXT, _TEXT), _async.no_value),
    "user_preferred_channel": ("user_preferred_channel", (_TEXT,), _async.no_value),
    "trigger_de_dump": ("trigger_de_dump", (_TEXT,), _async.no_value),
    "trigger_ch_scan": ("trigger_ch_scan", (_TEXT,), _async.result_code),
    "trigger_ch_plan_r2": ("trigger_ch_plan_R2", (_TEXT,), _async.result_code),
    "set_bh_priority": ("set_bh_priority", (_TEXT, _TEXT, _optional_text), _async.no_value),
    "bh_reset_default": ("bh_reset_default", (), _async.no_value),
    "trigger_onboarding": ("trigger_onboarding", (_TEXT,), _async.no_value),
    "get_role": ("get_role", (), _async.role),
    "get_conn_status": ("get_conn_status", (), _async.conn_status),
    "bh_connection_status": ("bh_ConnectionStatus", (), _async.bh_conn_status),
    "bh_connection_type": ("bh_ConnectionType", (), _async.bh_conn_type),
    "client_db": ("get_client_db", (_SIZE,), _async.client_records),
    "get_bh_ap": ("get_bh_ap", (), _async.interfaces),
    "get_fh_ap": ("get_fh_ap", (), _async.interfaces),
    "fh_interfaces": ("get_fh_ap", (), _async.interface_list),
    "bh_interfaces": ("get_bh_ap", (), _async.interface_list),
    "topology": ("get_topology", (_optional_text,), _async.topology),
    "get_topology": ("get_topology", (_optional_text,), _async.report),
    "get_de_dump": ("get_de_dump", (_optional_text,), _async.report),
    "get_ch_score_dump": ("get_ch_score_dump", (_optional_text,), _async.report),
    "get_ch_scan_dump": ("get_ch_scan_dump", (_optional_text,), _async.report),
    "off_ch_scan_req": ("off_ch_scan_req", (scan_arguments,), _async.no_value),
    "off_ch_scan_req_noise": ("off_ch_scan_req_noise", (scan_arguments,), _async.no_value),
    "off_ch_scan_result": ("off_ch_scan_result", (_TEXT,), _async.polls),
    "tx_higher_layer_data": ("tx_higher_layer_data", (_TEXT, _TEXT, _payload), _async.no_value),
}


class Connection:
    """The event-loop handle of the daemon at ``path``, in the running asyncio loop.

    ``path`` as for vorn.Connection (without one: $VORN_CTRL, else
    /tmp/vornd.sock); ``reply_timeout`` (seconds, default
    10) is the wait for each answer. Use ``async with``, or open() and
    close(). Closing ends the calls still open with Error (VORN_CANCELLED).
    """

    def __init__(self, path: Optional[str] = None, reply_timeout: Optional[float] = None) -> None:
        self.path = _blocking.default_path() if path is None else path
        self.reply_timeout = reply_timeout
        self._handle: Optional[_async.Handle] = None
        self._loop: Optional[asyncio.AbstractEventLoop] = None
        self._events: Optional[Events] = None

    def __repr__(self) -> str:
        return f"<vorn.aio.Connection {self.path!r} {'closed' if self.closed else 'open'}>"

    @property
    def closed(self) -> bool:
        return self._handle is None

    def open(self) -> None:
        """Open the handle (does not block) and watch its descriptor in the running loop."""
        if self._handle is not None:
            raise ValueError("the connection is open")
        loop = asyncio.get_running_loop()
        timeout_ms = None if self.reply_timeout is None else max(1, round(self.reply_timeout * 1000))
        handle = _async.Handle(_text(self.path), timeout_ms)
        loop.add_reader(handle.fileno(), self._dispatch)
        self._handle, self._loop = handle, loop

    def close(self) -> None:
        """End the events, cancel the calls still open and close the handle; again: nothing."""
        handle, self._handle = self._handle, None
        if handle is None:
            return
        assert self._loop is not None
        # Out of the loop first: the descriptor closes with the handle.
        self._loop.remove_reader(handle.fileno())
        if self._events is not None:
            self._events._end()
            self._events = None
        handle.close()

    async def __aenter__(self) -> "Connection":
        self.open()
        return self

    async def __aexit__(self, *exc: object) -> None:
        self.close()

    def _handle_open(self) -> _async.Handle:
        if self._handle is None:
            raise ValueError("the connection is not open")
        return self._handle

    def _dispatch(self) -> None:
        if self._handle is not None:
            self._handle.dispatch()

    def fileno(self) -> int:
        """The handle's descriptor, which the loop watches; owned by the handle."""
        return self._handle_open().fileno()

    async def _result(self, name: str, args: Sequence[Any], value: _async.Value) -> Result:
        handle = self._handle_open()
        future = asyncio.get_running_loop().create_future()

        def done(r: Result) -> None:
            if not future.done():
                future.set_result(r)

        call_id = handle.queue(name, args, value, done)
        try:
            return await future
        except asyncio.CancelledError:
            handle.cancel(call_id)
            raise

    async def _command(self, c_name: str, args: Sequence[Any], value: _async.Value) -> Result:
        r = await self._result(f"vorn_interface_{c_name}_async", args, value)
        _async.raise_for(f"vorn_interface_{c_name}", r)
        return r

    async def request(self, command: Union[str, bytes], capacity: int = 4096) -> Result:
        """Send ``command`` as one datagram; the Result's value is the answer (at most ``capacity`` bytes).

        A "FAIL" answer is given, not raised: ``refused`` tells. NoAnswer,
        Error (a command over 4096 bytes or a capacity over 65536: EINVAL).
        """
        cmd = command.encode() if isinstance(command, str) else bytes(command)
        r = await self._result("vorn_async_request", (cmd, len(cmd), capacity), _async.answer_bytes)
        if r.result < 0:
            _async.raise_for("vorn_async_request", r)
        return r

    def events(self) -> Events:
        """Attach for events: an async iterator of Event and Notice (one at a time per connection)."""
        if self._events is not None:
            raise ValueError("events() is already attached; aclose() it first")
        self._events = Events(self)
        return self._events

    def _events_closed(self, events: Events) -> None:
        if self._events is events:
            self._events = None
            if self._handle is not None:
                self._handle.detach()


def _coroutine(name: str, c_name: str, converts: Tuple[_Convert, ...], value: _async.Value) -> Callable[..., Any]:
    signature = inspect.signature(getattr(_blocking.Connection, name)).replace(return_annotation="Result")
    if len(signature.parameters) != 1 + len(converts):
        raise TypeError(f"vorn.aio.Connection.{name}: {len(converts)} conversions for {signature}")

    async def command(self: Connection, *args: Any, **kwargs: Any) -> Result:
        bound = signature.bind(self, *args, **kwargs)
        bound.apply_defaults()
        c_args: List[Any] = []
        for convert, given in zip(converts, list(bound.arguments.values())[1:]):
            c_args.extend(convert(given))
        return await self._command(c_name, c_args, value)

    command.__name__, command.__qualname__ = name, f"Connection.{name}"
    command.__signature__ = signature  # type: ignore[attr-defined]
    command.__doc__ = (f"vorn_interface_{c_name}_async: the command of vorn.Connection.{name}; "
                       f"a Result whose value is what that method returns.")
    return command


for _name, (_c_name, _converts, _value) in _COMMANDS.items():
    setattr(Connection, _name, _coroutine(_name, _c_name, _converts, _value))
