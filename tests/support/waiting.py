# SPDX-License-Identifier: MIT
"""The one wait of the Python tests: for a condition, polled until a deadline,
never a sleep that hopes."""

import time


def wait_until(check, timeout_s, what):
    """check()'s first true value, polled until the time runs out."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout_s} s: {what}")
        time.sleep(0.05)
