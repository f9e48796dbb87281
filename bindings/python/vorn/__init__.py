# SPDX-License-Identifier: MIT
"""Python binding of libvorn_interface, the client library of the vorn daemon's control socket.

The library is loaded at the first Connection (not at import): from the path
in VORN_LIB, else from beside the package (as the build tree stages it), else
through the system's loader path. vorn.Simulator runs vornd-sim for tests;
vorn.aio has every command as a coroutine, on the library's event-loop handle.
"""

from . import aio, decode, sim
from .connection import Connection, default_path, parse_mac
from .decode import decode_interfaces, decode_topology
from .errors import Error, NoAnswer, NotFound, Refused, ShortAnswer
from .monitor import Event, Monitor
from .sim import Simulator
from .values import BackhaulStatus, BackhaulType, ConnectionState, Role

# The project's version (CMakeLists.txt), which the build holds this to.
__version__ = "1.3.0"

__all__ = ["Connection", "Monitor", "Event", "Simulator", "Error", "NoAnswer", "Refused",
           "ShortAnswer", "NotFound", "parse_mac", "sim", "aio", "Role", "ConnectionState", "BackhaulStatus",
           "BackhaulType", "decode", "decode_interfaces", "decode_topology", "default_path"]
