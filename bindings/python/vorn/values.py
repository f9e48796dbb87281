# SPDX-License-Identifier: MIT
"""The daemon's role, connection and backhaul values, with the names vornctl shows.

Each is an IntEnum whose integers are the daemon's, so a value compares
equal to the bare number the package gave before. A value that the table
does not name (another daemon's, a replayed capture's) stays a plain int.
"""

from __future__ import annotations

import enum
from typing import Type, TypeVar, Union


class Role(enum.IntEnum):
    """The own device's role ("GET role")."""

    unconfigured = 0
    controller = 1
    agent = 2


class ConnectionState(enum.IntEnum):
    """Whether the own device is connected to the mesh ("CONN_STATUS", its first value)."""

    disconnected = 0
    connected = 1


class BackhaulStatus(enum.IntEnum):
    """The own backhaul ("BH_CONN_STATUS"); none on the controller, the root of the mesh."""

    down = 0
    up = 1
    none = 2


class BackhaulType(enum.IntEnum):
    """The own backhaul's medium ("BH_CONN_TYPE")."""

    none = 0
    wifi = 1
    ethernet = 2


E = TypeVar("E", bound=enum.IntEnum)


def named(kind: Type[E], value: int) -> Union[E, int]:
    """``value`` as a member of ``kind``, or the int itself when the table has no name for it."""
    try:
        return kind(value)
    except ValueError:
        return value


__all__ = ["Role", "ConnectionState", "BackhaulStatus", "BackhaulType"]
