# SPDX-License-Identifier: MIT
"""Waiting for a descriptor with poll(): select() refuses descriptors of 1024
and above, which a process with many files open hands out."""

from __future__ import annotations

import math
import select
from typing import Optional


def readable(fd: int, timeout: Optional[float] = None) -> bool:
    """Wait until ``fd`` is readable or ``timeout`` seconds have passed (None:
    without end); whether it is readable."""
    waiter = select.poll()
    waiter.register(fd, select.POLLIN)
    # Rounded up: a wait cut to 0 ms would spin until the deadline.
    ms = None if timeout is None else max(0, math.ceil(timeout * 1000))
    return bool(waiter.poll(ms))
