# SPDX-License-Identifier: MIT
"""vorn.Simulator: vornd-sim as a child process, and the simulator's record layout."""

from __future__ import annotations

import difflib
import functools
import os
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import time
from dataclasses import dataclass
from typing import IO, Dict, FrozenSet, Optional, Union

from . import _lib
from .connection import Connection
from .decode import format_mac
from .errors import Error, NotFound, Refused

Setting = Union[str, int, bool]

_START_WAIT_S = 10.0
_STOP_WAIT_S = 5.0
_SERVING = re.compile(r"^vornd-sim: serving (\S+)\n", re.MULTILINE)


def find_program() -> str:
    """vornd-sim: VORN_SIM, else beside the package (build tree), in an installed package's prefix, the PATH."""
    env = os.environ.get("VORN_SIM")
    if env:
        if os.access(env, os.X_OK):
            return env
        raise NotFound("vornd-sim", [f"VORN_SIM={env} (not an executable file)"],
                       "Set VORN_SIM to the program's path.")
    places = [("beside the package", _lib.beside_package("vornd-sim"))]
    prefix = _lib.installed_prefix()
    if prefix is not None:
        places.append(("in the package's prefix", prefix / "bin" / "vornd-sim"))
    for _, path in places:
        if os.access(path, os.X_OK):
            return str(path)
    found = shutil.which("vornd-sim")
    if found:
        return found
    raise NotFound("vornd-sim", [f"{desc}: {path} (no such program)" for desc, path in places] +
                   ["the PATH (no vornd-sim)"],
                   "Set VORN_SIM to the program's path, or put vornd-sim on the PATH.")


# Options of the program that are no settings of a Simulator: it picks the
# private socket itself, and the others print and exit.
_NOT_KEYWORDS = frozenset({"ctrl_private", "help", "version"})


@functools.lru_cache(maxsize=None)
def keywords(program: str) -> FrozenSet[str]:
    """The keywords a Simulator of ``program`` takes: the long options its --help lists, as Python names."""
    usage = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                           check=True).stdout
    options = re.findall(r"^\s+(?:-\w, )?--([\w-]+)", usage, re.MULTILINE)
    return frozenset(o.replace("-", "_") for o in options) - _NOT_KEYWORDS


def _check_keywords(program: str, settings: Dict[str, Setting]) -> None:
    known = keywords(program)
    for name in settings:
        if name not in known:
            close = difflib.get_close_matches(name, known, n=1)
            hint = f"; did you mean {close[0]!r}?" if close else ""
            raise TypeError(f"Simulator() got an unexpected keyword argument {name!r}{hint}")


def _value(value: Setting) -> str:
    if isinstance(value, bool):
        return "on" if value else "off"
    return str(value)



def _stale_socket(path: str) -> bool:
    """A socket file at path that nobody serves: another program's file, or a
    socket another program now serves there, stays."""
    try:
        if not stat.S_ISSOCK(os.lstat(path).st_mode):
            return False
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        try:
            probe.connect(path)
        except ConnectionRefusedError:
            return True
        finally:
            probe.close()
    except OSError:
        return False
    return False

class Simulator:
    """A vornd-sim child process serving a private socket (``.path``).

    The socket is in a directory of mode 0700 that the program makes and
    removes, so no other local user can send it commands; ``.path`` is known
    once it serves. Keyword arguments are the program's settings and fault
    knobs (docs/simulator.md), e.g. ``Simulator(agents=1, delay_ms=200,
    no_answer=True)``; ``ctrl`` names another socket (a path, or an abstract
    name that every local user can reach), ``scenario`` a scenario file,
    ``replay`` a capture of ``vornctl capture`` to answer from
    (``replay_speed`` for its events; docs/capture.md); a keyword that
    names none of them is a TypeError, before anything starts. Unlike the
    program alone, the periodic event is off unless ``events_every_ms`` is
    given, so tests see only the events they cause.

    As a context manager it starts on entry (returning once its socket takes
    commands) and ends the process on exit, also on an exception. set(),
    show() and command() go through a connection of the Simulator's own and
    block as one exchange; while the simulator stalls they wait for it.
    """

    def __init__(self, program: Optional[str] = None, **settings: Setting) -> None:
        self.program = program or find_program()
        _check_keywords(self.program, settings)
        settings.setdefault("events_every_ms", 0)
        self.ctrl: str = str(settings.pop("ctrl", ""))
        self.path: Optional[str] = self.ctrl or None
        self.settings = settings
        self._proc: Optional[subprocess.Popen] = None
        self._control: Optional[Connection] = None
        self._log: Optional[IO[bytes]] = None

    def __enter__(self) -> "Simulator":
        self.start()
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def __del__(self) -> None:
        if getattr(self, "_proc", None) is not None:
            self.stop()

    @property
    def pid(self) -> Optional[int]:
        return None if self._proc is None else self._proc.pid

    def args(self) -> list:
        """The command line that start() runs."""
        argv = [self.program] + (["--ctrl", self.ctrl] if self.ctrl else ["--ctrl-private"])
        argv += [f"--{key.replace('_', '-')}={_value(value)}" for key, value in self.settings.items()]
        return argv

    def start(self) -> None:
        """Start the program and wait (up to 10 s) until its socket takes commands."""
        if self._proc is not None:
            raise ValueError("the simulator is running")
        argv = self.args()
        self._log = tempfile.NamedTemporaryFile(prefix="vornd-sim-", suffix=".log")
        self._proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self._log,
                                      stderr=subprocess.STDOUT)
        try:
            self._control = self._wait_bound()
        except BaseException:
            self.stop()
            raise

    def _wait_bound(self) -> Connection:
        # The program says so once it has bound its socket, and names it; what
        # is sent to a bound socket waits there to be read: from then on it is
        # served, even by a simulator told to stall from the start. Its own
        # word, not a connection that opens, since another process may serve
        # that path.
        assert self._proc is not None
        deadline = time.monotonic() + _START_WAIT_S
        while True:
            status = self._proc.poll()
            if status is not None:
                raise Error("vornd-sim", status, None, f"exited: {self.log().strip()}")
            serving = _SERVING.search(self.log())
            if serving:
                self.path = serving.group(1)
                return Connection(self.path)
            if time.monotonic() > deadline:
                raise Error("vornd-sim", None, None, f"not serving after {_START_WAIT_S} s")
            time.sleep(0.01)

    def stop(self) -> None:
        """End the program (SIGTERM, SIGKILL after 5 s) and collect it; again: nothing."""
        served = self._control is not None
        if self._control is not None:
            self._control.close()
            self._control = None
        proc, self._proc = self._proc, None
        if proc is not None:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(_STOP_WAIT_S)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
            # Ended by a signal it could not handle: it removed nothing.
            if served and proc.returncode < 0:
                self._remove_leftovers()
        if self._log is not None:
            self._log.close()
            self._log = None

    def _remove_leftovers(self) -> None:
        # A killed program leaves its socket file, and its private directory;
        # an abstract name goes with it.
        if self.path is None or self.path.startswith("@"):
            return
        if os.path.exists(self.path) and (not self.ctrl or _stale_socket(self.path)):
            os.unlink(self.path)
        if not self.ctrl:
            try:
                os.rmdir(os.path.dirname(self.path))
            except FileNotFoundError:
                pass

    def log(self) -> str:
        """What the program wrote so far (with verbose=True: every command received)."""
        if self._log is None:
            return ""
        with open(self._log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def command(self, text: str) -> bytes:
        """Send one command on the simulator's own connection and return its answer."""
        if self._control is None:
            raise ValueError("the simulator is not running")
        return self._control.request(text)

    def set(self, key: str, value: Setting) -> None:
        """Change a setting at run time ("SIM key value"; also "burst" and "stall").

        Refused, with the simulator's answer, unless it answered "OK\\n".
        """
        text = f"SIM {key.replace('-', '_')} {_value(value)}"
        answer = self.command(text)
        if answer != b"OK\n":
            raise Refused(text, None, None, answer)

    def show(self) -> Dict[str, str]:
        """Every setting as the simulator holds it ("SIM show")."""
        lines = self.command("SIM show").decode().splitlines()
        return dict(line.split("=", 1) for line in lines if "=" in line)

    def resume(self) -> None:
        """End a stall now (SIGUSR1)."""
        if self._proc is None:
            raise ValueError("the simulator is not running")
        self._proc.send_signal(signal.SIGUSR1)


@dataclass(frozen=True)
class Client:
    """One client record as vornd-sim lays it out (bands: 0 2.4 GHz, 1 5 GHz, 2 6 GHz)."""

    mac: str
    bssid: str
    rssi: int
    band: int
    channel: int
    steering: bool
    connected_s: int
    down_mbps: int
    up_mbps: int
    device: int


_CLIENT = struct.Struct("<6s6sbBBBIHHH")


def decode_client(record: bytes) -> Client:
    """Decode a 26-byte record of Connection.client_db() as vornd-sim lays it out.

    The library does not look inside a record: this is the simulator's
    layout (docs/simulator.md), and the daemon's own may differ.
    """
    if len(record) != _CLIENT.size:
        raise ValueError(f"a client record is {_CLIENT.size} bytes, got {len(record)}")
    mac, bssid, rssi, band, channel, flags, seconds, down, up, device = _CLIENT.unpack(record)
    return Client(format_mac(mac), format_mac(bssid), rssi, band, channel, bool(flags & 1),
                  seconds, down, up, device)


__all__ = ["Simulator", "Client", "decode_client", "find_program", "keywords"]
