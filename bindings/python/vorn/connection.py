# SPDX-License-Identifier: MIT
"""vorn.Connection: one connection to the daemon's control socket.

Blocking: every daemon command is one exchange, as in C: while the daemon's
socket is busy the send is retried once a second for up to about 5 s, then
the answer is awaited for up to 10 s, a wait that starts again after each
event that arrives meanwhile. So a command may block for about 15 s, longer
while events keep coming; off_ch_scan_result polls for up to about a minute,
and the two onboarding calls until their shell command ends. The calls
release the interpreter's lock while they block, so other threads run.

The status commands (kind STATUS in _lib) run as event-loop calls on a
handle of the connection's own, opened at the first of them: that form
reads the answer, so a refusal ("FAIL <reason>") raises Refused. Their
wait for the answer is not restarted by events, and it is Python's: a
KeyboardInterrupt (or a signal handler's exception) ends it and cancels the
library's call. The other methods are one C call each, which a signal does
not interrupt: its handler runs when the call has returned.

A connection carries one exchange at a time: a call made while another
thread's call on the same connection runs waits for it to end (a lock of the
connection serialises them, as the library asks its callers to).
"""

from __future__ import annotations

import ctypes
import errno as errno_codes
import os
import threading
from typing import Callable, List, Optional, Sequence, Tuple, Union

from . import _async, _lib
from .decode import Interface, Topology, decode_interfaces, decode_topology, format_mac
from .errors import Error
from .values import BackhaulStatus, BackhaulType, ConnectionState, Role, named

Text = Union[str, int]
Mac = Union[str, bytes]

# Sizes the library's contract gives the caller's buffers.
_DUMP_BUFFER = _lib.VORN_DUMP_BUF_SIZE
_INTERFACE_BUFFER = _lib.VORN_AP_ANSWER_SIZE
_CLIENT_RECORD = _lib.VORN_CLIENT_RECORD_SIZE
_CLIENT_RECORDS_ASKED = 200  # "get_client_DB 1 200"
_DATAGRAM_MAX = 65536
_HEX_DIGITS = frozenset("0123456789abcdefABCDEF")
DEFAULT_SOCKET = "/tmp/vornd.sock"


def _text(value: Text) -> bytes:
    """A caller text for the library: str as UTF-8, int in decimal."""
    if isinstance(value, bool) or not isinstance(value, (str, int)):
        raise TypeError(f"expected str or int, got {type(value).__name__}")
    raw = str(value).encode()
    if b"\0" in raw:
        raise ValueError(f"text holds a NUL byte: {value!r}")
    return raw


def _byte(value: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 255:
        raise ValueError(f"expected an int 0..255, got {value!r}")
    return value


def parse_mac(mac: Mac) -> bytes:
    """Six bytes from "aa:bb:cc:dd:ee:ff" (or six bytes as they are)."""
    if isinstance(mac, (bytes, bytearray)):
        if len(mac) != 6:
            raise ValueError(f"a MAC is 6 bytes, got {len(mac)}")
        return bytes(mac)
    if not isinstance(mac, str):
        raise TypeError(f"expected a MAC as str or 6 bytes, got {type(mac).__name__}")
    parts = mac.split(":")
    # Two hexadecimal digits each: int() alone would take " 2", "+2" or "2".
    if len(parts) != 6 or not all(len(p) == 2 and all(c in _HEX_DIGITS for c in p) for p in parts):
        raise ValueError(f"not a MAC of the form aa:bb:cc:dd:ee:ff: {mac!r}")
    return bytes(int(p, 16) for p in parts)


def mac_text(mac: Mac) -> bytes:
    """A MAC for a command's text, either form checked as parse_mac() checks it."""
    return format_mac(parse_mac(mac)).encode()


def scan_arguments(args: Sequence[Text]) -> Tuple[int, "ctypes.Array[ctypes.c_char_p]"]:
    """The count and the array of a scan request's argument list."""
    if isinstance(args, (str, bytes)) or not args:
        # The library sends the first element whatever the count says.
        raise ValueError("expected a non-empty sequence of arguments")
    return len(args), (ctypes.c_char_p * len(args))(*(_text(a) for a in args))


def _report(raw: bytes) -> str:
    # Reports are ASCII; any other byte survives the round trip through
    # surrogateescape instead of being lost.
    return raw.decode("utf-8", "surrogateescape")


def default_path() -> str:
    """The daemon's socket when none is named, as for vornctl: $VORN_CTRL, else /tmp/vornd.sock."""
    return os.environ.get("VORN_CTRL") or DEFAULT_SOCKET


class Connection:
    """An open connection to the daemon's control socket at ``path``.

    ``path`` is a file-system path (at most 107 characters) or
    "@abstract:NAME"; without one, default_path(). Use it as a context
    manager, or call close().
    """

    def __init__(self, path: Optional[str] = None) -> None:
        self.path = default_path() if path is None else path
        self._lock = threading.Lock()
        self._handle: Optional[int] = None
        self._async: Optional[_async.Handle] = None  # for the status commands, opened at the first
        ctypes.set_errno(0)
        handle = _lib.lib().vorn_interface_ctrl_open(_text(self.path))
        if not handle:
            raise Error("vorn_interface_ctrl_open", None, ctypes.get_errno() or None, self.path)
        self._handle = handle

    def __enter__(self) -> "Connection":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A connection dropped unclosed would leave its client socket file in /tmp.
        if getattr(self, "_handle", None):
            self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<vorn.Connection {self.path!r} {state}>"

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Close the connection and remove its client socket file; again: nothing."""
        with self._lock:
            if self._handle is not None:
                _lib.lib().vorn_interface_ctrl_close(self._handle)
                self._handle = None
            if self._async is not None:
                self._async.close()
                self._async = None

    def _call(self, name: str, *args: object) -> Tuple[int, int]:
        with self._lock:
            if self._handle is None:
                raise ValueError("the connection is closed")
            ctypes.set_errno(0)
            result = getattr(_lib.lib(), name)(self._handle, *args)
            return result, ctypes.get_errno()

    def _checked(self, name: str, *args: object) -> int:
        if _lib.kind(name) == _lib.STATUS:
            return self._status(name, *args)
        result, err = self._call(name, *args)
        _lib.check(name, result, err)
        return result

    def _status(self, name: str, *args: object) -> int:
        # The blocking function reads no answer; its event-loop form does, so
        # a refusal is seen. It runs on a handle of the connection's own.
        with self._lock:
            if self._handle is None:
                raise ValueError("the connection is closed")
            if self._async is None:
                self._async = _async.Handle(_text(self.path))
            r = self._async.run(name + "_async", args, _async.no_value)
        _async.raise_for(name, r)
        return r.result

    # -- control channel ------------------------------------------------

    def fileno(self) -> int:
        """The socket descriptor, readable when a datagram waits; owned by the connection."""
        return self._call("vorn_interface_ctrl_get_fd")[0]

    def request(self, command: Union[str, bytes], capacity: int = 4096,
                on_event: Optional[Callable[[bytes], None]] = None) -> bytes:
        """Send ``command`` as one datagram and return the answer (at most ``capacity`` bytes).

        Events that arrive meanwhile are dropped, or handed to ``on_event``
        (as the library passes them: the last byte gives way to its NUL when
        an event fills the capacity). An exception raised by ``on_event``
        is raised again once the exchange has ended. Blocks as one exchange.
        Raises NoAnswer (-2) or Error (-1).
        """
        cmd = command.encode() if isinstance(command, str) else bytes(command)
        buf = ctypes.create_string_buffer(max(capacity, 1))
        length = ctypes.c_size_t(capacity)
        raised: List[BaseException] = []

        def deliver(msg: "ctypes._Pointer[ctypes.c_char]", size: int) -> None:
            if on_event is not None and not raised:
                try:
                    on_event(ctypes.string_at(msg, size))
                except BaseException as e:  # handed back to the caller once the C call returns
                    raised.append(e)

        callback = _lib.MSG_CB(deliver) if on_event is not None else _lib.MSG_CB()
        self._checked("vorn_interface_ctrl_request", cmd, len(cmd), buf, ctypes.byref(length), callback)
        if raised:
            raise raised[0]
        return buf.raw[:length.value]

    def attach(self) -> None:
        """Register for events ("ATTACH"). Refused unless answered exactly "OK\\n"; NoAnswer."""
        self._checked("vorn_interface_ctrl_attach")

    def detach(self) -> None:
        """End the event registration ("DETACH"); as attach()."""
        self._checked("vorn_interface_ctrl_detach")

    def recv(self, capacity: int = _DATAGRAM_MAX) -> Optional[bytes]:
        """One waiting datagram (event or late answer), or None when none waits. Does not block."""
        buf = ctypes.create_string_buffer(max(capacity, 1))
        length = ctypes.c_size_t(capacity)
        result, err = self._call("vorn_interface_ctrl_recv", buf, ctypes.byref(length))
        if result == 0:
            return buf.raw[:length.value]
        if err in (errno_codes.EAGAIN, errno_codes.EWOULDBLOCK):
            return None
        _lib.raise_code("vorn_interface_ctrl_recv", result, err)

    def pending(self) -> bool:
        """True when a datagram waits to be read (False also when the test fails). Does not block."""
        return self._call("vorn_interface_ctrl_pending")[0] == 1

    # -- acknowledged commands: None, or Refused --------------------------

    def set_enrollee_bh_info(self, bh_info: str, value: int) -> None:
        """"set_enrollee_bh <bh_info> <value>"; value 0..255."""
        self._checked("vorn_interface_set_enrollee_bh_info", _text(bh_info), _byte(value))

    def set_bss_role(self, mac: Mac, role: int) -> None:
        """"set_bss_role <mac> <role>"; role 0..255."""
        self._checked("vorn_interface_set_bss_role", parse_mac(mac), _byte(role))

    def trigger_map_wps(self, ifname: str) -> None:
        """"trigger_wps <ifname> PBC"."""
        self._checked("vorn_interface_trigger_map_wps", _text(ifname))

    def trigger_bh_steer(self, agent: Text, bssid: Mac) -> None:
        """"ap_selection_bh_steer <agent> <bssid>"."""
        self._checked("vorn_interface_trigger_bh_steer", _text(agent), mac_text(bssid))

    # -- status commands: None; Refused with the daemon's reason, NoAnswer, Error --

    def select_best_ap(self) -> None:
        """"SELECT BEST AP"."""
        self._checked("vorn_interface_select_best_ap")

    def set_rssi_thresh(self, thresh: Text) -> None:
        """"SET rssith <thresh>"."""
        self._checked("vorn_interface_set_rssi_thresh", _text(thresh))

    def set_chutil_thresh(self, a: Text, b: Text, c: Text) -> None:
        """"SET CH_Utilth <a> <b> <c>"."""
        self._checked("vorn_interface_set_ChUtil_thresh", _text(a), _text(b), _text(c))

    def mandate_steer(self, sta: Mac, target: Mac) -> None:
        """"MANDATE_STEER <sta> <target>": the client's MAC, the BSSID to steer it to."""
        self._checked("vorn_interface_mandate_steer", mac_text(sta), mac_text(target))

    def bh_steer(self, agent: Text, bssid: Mac) -> None:
        """"BHSTEER <agent> <bssid>": the agent (its name or AL MAC), the backhaul BSS to join."""
        self._checked("vorn_interface_bh_steer", _text(agent), mac_text(bssid))

    def set_steer(self, enable: Text) -> None:
        """"STEER_EN_DIS <enable>"."""
        self._checked("vorn_interface_Set_Steer", _text(enable))

    def config_renew(self) -> None:
        """"CONFIG_RENEW"."""
        self._checked("vorn_interface_config_renew")

    def set_renew(self) -> None:
        """"renew"."""
        self._checked("vorn_interface_set_renew")

    def set_dhcp_ctl(self) -> None:
        """"dhcp_ctl"."""
        self._checked("vorn_interface_set_dhcp_ctl")

    def read_bh_config(self) -> None:
        """"read_bh_config"."""
        self._checked("vorn_interface_read_bh_config")

    def force_ch_switch(self, a: Text, b: Text, c: Text, d: Text) -> None:
        """"force_ch_switch <a> <b> <c> <d>"."""
        self._checked("vorn_interface_forceChSwitch", _text(a), _text(b), _text(c), _text(d))

    def set_txpower_percentage(self, a: Text, b: Text, c: Text) -> None:
        """"set_txpower_percentage <a> <b> <c>"."""
        self._checked("vorn_interface_set_txpower_percentage", _text(a), _text(b), _text(c))

    def user_preferred_channel(self, channel: Text) -> None:
        """"SET user_preferred_channel <channel>"."""
        self._checked("vorn_interface_user_preferred_channel", _text(channel))

    def off_ch_scan_req(self, args: Sequence[Text]) -> None:
        """"off_ch_scan_req <arg> <arg> ... "; at least one argument."""
        self._scan_request("vorn_interface_off_ch_scan_req", args)

    def off_ch_scan_req_noise(self, args: Sequence[Text]) -> None:
        """"get_ch_scan_noise <arg> <arg> ... "; at least one argument."""
        self._scan_request("vorn_interface_off_ch_scan_req_noise", args)

    def _scan_request(self, name: str, args: Sequence[Text]) -> None:
        self._checked(name, *scan_arguments(args))

    def off_ch_scan_result(self, arg: Text) -> None:
        """Poll "off_ch_scan_result <arg>" until results come: blocks up to about a minute.

        NoAnswer when a poll got no answer or all 60 polls were told to wait.
        """
        self._checked("vorn_interface_off_ch_scan_result", _text(arg))

    def tx_higher_layer_data(self, a: Text, b: Text, payload: bytes) -> None:
        """"tx_higher_layer_data <a> <b> <len(payload)> " and the payload, in one datagram.

        Error when the datagram would exceed 4096 bytes (nothing is sent).
        """
        data = bytes(payload)
        self._checked("vorn_interface_tx_higher_layer_data", _text(a), _text(b), _text(len(data)), data)

    # -- report triggers: Error for every failed exchange -----------------

    def trigger_de_dump(self, arg: Text) -> None:
        """"get_de_stats <arg>"; Error also when no answer came."""
        self._checked("vorn_interface_trigger_de_dump", _text(arg))

    def trigger_ch_scan(self, arg: Text) -> int:
        """"CH_SCAN <arg>": the answer's length; ShortAnswer for 3 bytes, Error also for no answer."""
        return self._checked("vorn_interface_trigger_ch_scan", _text(arg))

    def trigger_ch_plan_r2(self, arg: Text) -> int:
        """"CH_PLAN_R2 <arg>": as trigger_ch_scan()."""
        return self._checked("vorn_interface_trigger_ch_plan_R2", _text(arg))

    def set_bh_priority(self, p1: Text, p2: Text, p3: Optional[Text] = None) -> None:
        """"bh_priority <count> <p1> <p2> [<p3>]"; Error for a priority outside 0..3 (nothing
        sent) and for every failed exchange, no answer included."""
        self._checked("vorn_interface_set_bh_priority", _text(p1), _text(p2),
                      None if p3 is None else _text(p3))

    # -- onboarding tool lines: run "kelbctrl ..." through the shell ------

    def bh_reset_default(self) -> None:
        """Run "kelbctrl ux0 map reset_default"; blocks until it ends. Error unless it exits 0."""
        self._checked("vorn_interface_bh_reset_default")

    def trigger_onboarding(self, mode: str) -> None:
        """mode "1...": "kelbctrl ux0 wps_pbc", "0...": "kelbctrl ux0 map set_bh_type eth";
        Error for any other mode (nothing run) or unless the line exits 0."""
        self._checked("vorn_interface_trigger_onboarding", _text(mode))

    # -- value queries -----------------------------------------------------

    def get_role(self) -> Union[Role, int]:
        """"GET role": answer byte 0, signed; a Role when it has a name."""
        role = ctypes.c_int()
        self._checked("vorn_interface_get_role", ctypes.byref(role))
        return named(Role, role.value)

    def get_conn_status(self) -> Tuple[Union[ConnectionState, int], int]:
        """"CONN_STATUS": answer bytes 0 (a ConnectionState when it has a name) and 4 (the
        agents connected), signed."""
        s1, s2 = ctypes.c_int(), ctypes.c_int()
        self._checked("vorn_interface_get_conn_status", ctypes.byref(s1), ctypes.byref(s2))
        return named(ConnectionState, s1.value), s2.value

    def bh_connection_status(self) -> Union[BackhaulStatus, int]:
        """"BH_CONN_STATUS": answer byte 0, 0..255; a BackhaulStatus when it has a name."""
        value = ctypes.c_uint8()
        self._checked("vorn_interface_bh_ConnectionStatus", ctypes.byref(value))
        return named(BackhaulStatus, value.value)

    def bh_connection_type(self) -> Union[BackhaulType, int]:
        """"BH_CONN_TYPE": answer byte 0, 0..255; a BackhaulType when it has a name."""
        value = ctypes.c_uint8()
        self._checked("vorn_interface_bh_ConnectionType", ctypes.byref(value))
        return named(BackhaulType, value.value)

    def client_db(self, capacity: int = _CLIENT_RECORD * _CLIENT_RECORDS_ASKED) -> List[bytes]:
        """"get_client_DB 1 200": the whole 26-byte records received, in order.

        A partial record at the end is not counted, as by the library. Error
        for every failed exchange, no answer included. vorn.sim.decode_client
        reads a record as the simulator lays it out.
        """
        buf = ctypes.create_string_buffer(max(capacity, 1))
        length = ctypes.c_size_t(capacity)
        count = self._checked("vorn_interface_get_client_db", buf, ctypes.byref(length))
        raw = buf.raw
        return [raw[i * _CLIENT_RECORD:(i + 1) * _CLIENT_RECORD] for i in range(count)]

    def get_bh_ap(self) -> bytes:
        """"GET_BH_if_AP": the 900-byte buffer; the answer at its start, zero bytes after it
        (the library gives no length: the answer's layout shows its end)."""
        return self._interfaces("vorn_interface_get_bh_ap")

    def get_fh_ap(self) -> bytes:
        """"GET_FH_if_AP": as get_bh_ap()."""
        return self._interfaces("vorn_interface_get_fh_ap")

    def fh_interfaces(self) -> List[Interface]:
        """get_fh_ap()'s answer decoded: the own BSSs with the fronthaul bit."""
        return decode_interfaces(self.get_fh_ap())

    def bh_interfaces(self) -> List[Interface]:
        """get_bh_ap()'s answer decoded: the own BSSs with the backhaul bit."""
        return decode_interfaces(self.get_bh_ap())

    def _interfaces(self, name: str) -> bytes:
        buf = ctypes.create_string_buffer(_INTERFACE_BUFFER)
        self._checked(name, buf)
        return buf.raw

    # -- dump retrievals: the report text ---------------------------------

    def get_topology(self, path: Optional[str] = None) -> str:
        """"dump_topology_v1 1 <path>" (default /tmp/dump.txt; at most 29 characters)."""
        return self._dump("vorn_interface_get_topology", path)

    def topology(self, path: Optional[str] = None) -> Topology:
        """get_topology()'s report decoded: devices, their BSSs and clients, the settings."""
        return decode_topology(self.get_topology(path))

    def get_de_dump(self, path: Optional[str] = None) -> str:
        """"get_de_dump <path>" (default /tmp/dump_de.txt)."""
        return self._dump("vorn_interface_get_de_dump", path)

    def get_ch_score_dump(self, path: Optional[str] = None) -> str:
        """"get_ch_plan_score_dump <path>" (default /tmp/dump_ch_score.txt)."""
        return self._dump("vorn_interface_get_ch_score_dump", path)

    def get_ch_scan_dump(self, path: Optional[str] = None) -> str:
        """"get_ch_scan_stats_dump <path>" (default /tmp/dump_ch_scan.txt)."""
        return self._dump("vorn_interface_get_ch_scan_dump", path)

    def _dump(self, name: str, path: Optional[str]) -> str:
        buf = ctypes.create_string_buffer(_DUMP_BUFFER)
        length = ctypes.c_size_t(0)
        self._checked(name, buf, ctypes.byref(length), None if path is None else _text(path))
        return _report(buf.raw[:length.value])
