# SPDX-License-Identifier: MIT
"""Helpers the package's tests share."""

from __future__ import annotations

import os
import socket
import stat
from pathlib import Path
from typing import Callable, Iterator

import pytest

import vorn
from vorn import _lib

SOURCE_DIR = Path(os.environ.get("VORN_SOURCE_DIR", Path(__file__).resolve().parents[3]))
CLIENT = "02:c1:1e:00:00:01"        # on the controller's wl0
CONTROLLER_WL1 = "02:76:6e:10:01:01"
AGENT2_AL_MAC = "02:76:6e:00:02:00"  # backhaul by Wi-Fi from the controller
AGENT1_BH = "02:76:6e:11:03:01"
STEERED = "02:c1:1e:00:00:02"

# Every argument that is a MAC, in either form: (method, its arguments with
# MAC where the one tried goes, that MAC), in an order the simulator carries out.
MAC = object()
MAC_ARGUMENTS = [
    ("mandate_steer", (MAC, CONTROLLER_WL1), CLIENT),
    ("mandate_steer", (STEERED, MAC), CONTROLLER_WL1),
    ("set_bss_role", (MAC, 1), "02:76:6e:10:00:01"),
    ("bh_steer", (AGENT2_AL_MAC, MAC), AGENT1_BH),
    ("trigger_bh_steer", (AGENT2_AL_MAC, MAC), AGENT1_BH),
]
NOT_MACS = ["nope", "02:76:6e:10:00", "02:76:6e:10:00:01:02", "02:76:6e:10:00:0g", "2:76:6e:10:0:1",
            "02-76-6e-10-00-01", " 2:76:6e:10:00:01", b"\x02\x76\x6e\x10\x00", bytes(7)]


def with_mac(args: tuple, mac) -> tuple:
    return tuple(mac if a is MAC else a for a in args)


def command_words(args: tuple) -> list:
    """The words after the command's name that these arguments of MAC_ARGUMENTS send."""
    return [a if isinstance(a, str) else f"{a:02x}" for a in args]


@pytest.fixture
def conn(vorn_sim: vorn.Simulator) -> Iterator[vorn.Connection]:
    with vorn.Connection(vorn_sim.path) as c:
        yield c


def built_library() -> str:
    return str(_lib.beside_package(_lib.LIB_NAME).resolve())


def built_simulator() -> str:
    return str(_lib.beside_package("vornd-sim").resolve())


def socket_address(path: str) -> bytes:
    """The address a client connects to: abstract names padded as the simulator binds them."""
    if path.startswith("@abstract:"):
        return b"\0" + path[len("@abstract:"):].encode().ljust(107, b"\0")
    return path.encode()


def fill_queue(path: str) -> socket.socket:
    """A socket that has filled the daemon's receive queue; keep it open while it should stay full."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    s.connect(socket_address(path))
    s.setblocking(False)
    try:
        for _ in range(100000):
            s.send(b"ECHO fill")
    except BlockingIOError:
        return s
    s.close()
    raise AssertionError("the daemon's queue never filled")


def abstract_bound(path: str) -> bool:
    name = "@" + path[len("@abstract:"):]
    with open("/proc/net/unix") as f:
        return any(fields[-1].rstrip("@") == name for fields in map(str.split, f) if len(fields) > 7)


NOBODY = 65534


def as_other_user(action: Callable[[], object]) -> object:
    """What action() returns (or the OSError it raises) in a forked child
    that has become the unprivileged user nobody; skips when this process
    cannot become another user."""
    if os.geteuid() != 0:
        pytest.skip("not root: cannot try this as another user")
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            os.setgroups([])
            os.setresgid(NOBODY, NOBODY, NOBODY)
            os.setresuid(NOBODY, NOBODY, NOBODY)
            try:
                outcome = repr(action())
            except OSError as e:
                outcome = f"OSError {e.errno}"
            os.write(write_end, outcome.encode())
        finally:
            os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        said = f.read().decode()
    os.waitpid(pid, 0)
    if not said:
        pytest.skip("could not become another user")
    return int(said.split()[1]) if said.startswith("OSError ") else said


def reach(path: str) -> str:
    """Connects a datagram socket to the daemon's path: "reached" or an OSError."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        s.connect(socket_address(path))
    return "reached"


def client_socket_files() -> list:
    return [p for p in os.listdir("/tmp") if p.startswith(f"vorn_ctrl{os.getpid()}-")]


def commands(sim: vorn.Simulator) -> list:
    """The commands a simulator started with verbose=True received, in order ("SIM" ones left out)."""
    prefix = "vornd-sim: /tmp/vorn_ctrl"
    received = [line.split(": ", 2)[2] for line in sim.log().splitlines() if line.startswith(prefix)]
    return [c for c in received if not c.startswith("SIM ")]


def topology_settings(conn: vorn.Connection, path: str) -> dict:
    """The key=value fields of the topology report's settings lines."""
    fields = {}
    for line in conn.get_topology(path).splitlines():
        if line.startswith("settings "):
            fields.update(f.split("=", 1) for f in line.split()[1:])
    return fields


@pytest.fixture
def short_path() -> Iterator[str]:
    """A dump path within the library's 29 characters, removed afterwards."""
    path = f"/tmp/vpy{os.getpid()}-{os.urandom(3).hex()}"
    yield path
    if os.path.exists(path):
        os.unlink(path)


@pytest.fixture
def kelbctrl(tmp_path, monkeypatch):
    """A kelbctrl on the PATH that logs its arguments and exits with the status in KELB_STATUS."""
    log = tmp_path / "calls"
    tool = tmp_path / "kelbctrl"
    tool.write_text(f'#!/bin/sh\necho "$*" >> {log}\nexit "${{KELB_STATUS:-0}}"\n')
    tool.chmod(tool.stat().st_mode | stat.S_IEXEC)
    monkeypatch.setenv("PATH", f"{tmp_path}:{os.environ['PATH']}")
    return lambda: log.read_text().splitlines() if log.exists() else []
