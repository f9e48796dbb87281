# SPDX-License-Identifier: MIT
"""The exceptions of the package: one hierarchy under vorn.Error."""

from __future__ import annotations

import os
from typing import Optional, Sequence


class Error(Exception):
    """A library call failed.

    ``call`` names the C function (or, for the simulator's settings, the
    command sent), ``result`` is its result code (None where the call gives a
    pointer, not a code), ``errno`` the error number the library left, or
    None when it left none.
    """

    def __init__(self, call: str, result: Optional[int], errno: Optional[int] = None,
                 detail: str = "") -> None:
        self.call = call
        self.result = result
        self.errno = errno
        parts = [f"{call} failed"]
        if result is not None:
            parts.append(f"with {result}")
        if errno:
            parts.append(f"({os.strerror(errno)}, errno {errno})")
        if detail:
            parts.append(f": {detail}")
        super().__init__(" ".join(parts))


class NoAnswer(Error):
    """The daemon did not answer within the library's 10-second reply wait (-2)."""


class Refused(Error):
    """The daemon refused a command.

    A status command (and every call of vorn.aio) sees the answer: it began
    with "FAIL", or an acknowledged command's answer was not "OK".
    ``answer`` holds it and ``reason`` the daemon's reason.
    The blocking acknowledged commands get -1 from the library for an answer
    other than "OK" and also for every failed exchange, a missing answer
    included, so this is all they can tell: ``answer`` and ``reason`` are
    None, and ``errno`` is set when a system call of the exchange failed
    (EAGAIN: the daemon's socket stayed busy).
    """

    def __init__(self, call: str, result: Optional[int], errno: Optional[int] = None,
                 answer: Optional[bytes] = None) -> None:
        self.answer = answer
        super().__init__(call, result, errno, repr(answer) if answer is not None else "")

    @property
    def reason(self) -> Optional[str]:
        """The answer without "FAIL " and its line end; None when no answer was seen."""
        if self.answer is None:
            return None
        text = self.answer.decode("utf-8", "surrogateescape").rstrip("\n")
        return text[len("FAIL "):] if text.startswith("FAIL ") else text


class ShortAnswer(Error):
    """A channel scan or plan trigger got an answer of exactly 3 bytes (-3)."""


class NotFound(FileNotFoundError):
    """The library or the simulator program could not be found.

    ``tried`` lists every place looked at, each with why it did not serve.
    """

    def __init__(self, what: str, tried: Sequence[str], hint: str) -> None:
        self.tried = list(tried)
        lines = "\n".join(f"  - {t}" for t in self.tried)
        super().__init__(f"{what} not found; tried:\n{lines}\n{hint}")
