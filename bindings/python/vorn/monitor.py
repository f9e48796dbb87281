# SPDX-License-Identifier: MIT
"""vorn.Monitor: a connection of its own, attached for the daemon's events."""

from __future__ import annotations

import collections
import re
import time
from dataclasses import dataclass, field
from typing import Callable, Deque, Iterator, List, Optional, Union

from . import _poll
from .connection import Connection, default_path

_EVENT = re.compile(r"<(\d+)>(\S*)(.*)", re.DOTALL)

# Events that wait_event() passed over and holds for later: the most recent
# ones; older ones are dropped (and counted), so that a flood of events that
# nobody asks for cannot fill the memory.
BACKLOG = 1000


@dataclass(frozen=True)
class Event:
    """One datagram read on a monitor.

    An event "<3>NAME f1 f2" has level 3, name "NAME", fields ["f1", "f2"].
    A datagram not of that form (a late answer) has level None, name "" and
    no fields. ``raw`` is the whole text as received.
    """

    level: Optional[int]
    name: str
    fields: List[str] = field(default_factory=list)
    raw: str = ""

    @classmethod
    def parse(cls, data: bytes) -> "Event":
        raw = data.decode("utf-8", "surrogateescape")
        m = _EVENT.fullmatch(raw)
        if not m:
            return cls(None, "", [], raw)
        return cls(int(m.group(1)), m.group(2), m.group(3).split(), raw)


Match = Union[str, Callable[[Event], bool]]


class Monitor:
    """Events of the daemon at ``path`` (as for Connection): attaches on entry, detaches and closes on exit.

    The calls that talk to the daemon (entry, exit) block as one exchange
    each; pending() and recv() never block; iteration and wait_event() block
    until an event comes (wait_event at most ``timeout`` seconds, flood or
    not). wait_event() holds the last ``BACKLOG`` events it passed over;
    ``dropped`` counts the older ones it let go.
    """

    def __init__(self, path: Optional[str] = None) -> None:
        self.path = default_path() if path is None else path
        self.dropped = 0
        self._conn: Optional[Connection] = None
        self._passed: Deque[Event] = collections.deque()

    def __enter__(self) -> "Monitor":
        conn = Connection(self.path)
        try:
            conn.attach()
        except BaseException:
            conn.close()
            raise
        self._conn = conn
        return self

    def __exit__(self, exc_type: object, *exc: object) -> None:
        conn, self._conn = self._conn, None
        if conn is None:
            return
        try:
            conn.detach()
        except Exception:
            # An error of the detach must not hide the one that ends the block.
            if exc_type is None:
                raise
        finally:
            conn.close()

    @property
    def connection(self) -> Connection:
        if self._conn is None:
            raise ValueError("the monitor is not open (use it in a with block)")
        return self._conn

    def fileno(self) -> int:
        """The descriptor to wait on (poll, asyncio's add_reader).

        Events that a wait_event() passed over are held in the monitor, not
        on the descriptor: check pending() before waiting on it.
        """
        return self.connection.fileno()

    def pending(self) -> bool:
        """True when recv() has an event to give without waiting."""
        return bool(self._passed) or self.connection.pending()

    def recv(self) -> Optional[Event]:
        """The next event (events passed over by wait_event first), or None. Does not block."""
        if self._passed:
            return self._passed.popleft()
        data = self.connection.recv()
        return None if data is None else Event.parse(data)

    def __iter__(self) -> Iterator[Event]:
        """The events as they come, without end: blocks for each."""
        while True:
            event = self.recv()
            if event is None:
                _poll.readable(self.fileno())
                continue
            yield event

    def wait_event(self, match: Match, timeout: float) -> Event:
        """The first event whose name is ``match`` (or for which ``match(event)`` is true).

        Looks at the events passed over before, then waits for new ones until
        ``timeout`` seconds from the call, a deadline that holds however many
        events come meanwhile. The events it passes over stay, in order, for
        later waits and recv(), the last ``BACKLOG`` of them. Raises
        TimeoutError when none matched in time. With a time-out of 0 it looks
        at the held events and at most one new one; recv() goes through
        everything queued.
        """
        test = match if callable(match) else (lambda e: e.name == match)
        for i, event in enumerate(self._passed):
            if test(event):
                del self._passed[i]
                return event
        deadline = time.monotonic() + timeout
        conn = self.connection
        while True:
            data = conn.recv()
            if data is not None:
                event = Event.parse(data)
                if test(event):
                    return event
                self._hold(event)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no event matching {match!r} within {timeout} s")
            if data is None:
                _poll.readable(conn.fileno(), left)

    def _hold(self, event: Event) -> None:
        if len(self._passed) >= BACKLOG:
            self._passed.popleft()
            self.dropped += 1
        self._passed.append(event)
