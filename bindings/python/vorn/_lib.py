# SPDX-License-Identifier: MIT
"""Finding and loading libvorn_interface, the prototypes of its calls and how their results are checked."""

from __future__ import annotations

import ctypes
import os
import sysconfig
import threading
from pathlib import Path
from typing import List, NoReturn, Optional

from .errors import Error, NoAnswer, NotFound, Refused, ShortAnswer

LIB_NAME = "libvorn_interface.so.1"
PACKAGE_DIR = Path(__file__).resolve().parent

_c_int, _c_size, _c_char_p, _c_void_p = ctypes.c_int, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_void_p
_p_size = ctypes.POINTER(ctypes.c_size_t)
_p_int = ctypes.POINTER(ctypes.c_int)
_p_u8 = ctypes.POINTER(ctypes.c_uint8)

_c_uint32 = ctypes.c_uint32
_p_char = ctypes.POINTER(ctypes.c_char)

# The header's results and sizes (tests/test_library.py holds them to it).
VORN_OK = 0
VORN_FAILED = -1
VORN_NO_ANSWER = -2
VORN_THREE_BYTE_ANSWER = -3
VORN_CANCELLED = -4
VORN_CLIENT_RECORD_SIZE = 26
VORN_AP_ANSWER_SIZE = 900
VORN_DUMP_BUF_SIZE = 15000
VORN_DUMP_PATH_MAX = 29
VORN_SCAN_MAX_POLLS = 60
VORN_SEND_WINDOW_SEC = 5
VORN_REPLY_WAIT_SEC = 10
VORN_SCAN_POLL_PAUSE_SEC = 1
VORN_ASYNC_EVENT = 1
VORN_ASYNC_DAEMON_GONE = 2
VORN_ASYNC_REATTACHED = 3
VORN_ASYNC_ATTACHED = 4
VORN_OTHER_OWNER = -5
VORN_ASYNC_MAX_COMMAND = 4096
VORN_ASYNC_MAX_REPLY = 65536
VORN_ASYNC_MAX_LANES = 16
VORN_ASYNC_GONE_ATTACH_REFUSED = 1
VORN_ASYNC_GONE_ATTACH_UNANSWERED = 2
VORN_ASYNC_GONE_REFUSED = 3
VORN_ASYNC_GONE_REMOVED = 4
VORN_ASYNC_GONE_REPLACED = 5
VORN_ASYNC_GONE_OTHER_OWNER = 6
VORN_ASYNC_GONE_SOCKET_FAILED = 7

MSG_CB = ctypes.CFUNCTYPE(None, _p_char, ctypes.c_size_t)


class AsyncResult(ctypes.Structure):
    """struct vorn_async_result."""

    _fields_ = [("id", _c_uint32), ("result", _c_int), ("error", _c_int), ("answer", _p_char),
                ("answer_len", _c_size), ("refused", _c_int), ("role", _c_int), ("status1", _c_int),
                ("status2", _c_int), ("conn_status", ctypes.c_uint8), ("conn_type", ctypes.c_uint8),
                ("clients", _p_u8), ("client_count", _c_int), ("report", _p_char), ("report_len", _c_size),
                ("polls", _c_int)]


class AsyncEvent(ctypes.Structure):
    """struct vorn_async_event."""

    _fields_ = [("kind", _c_int), ("text", _p_char), ("len", _c_size)]


RESULT_CB = ctypes.CFUNCTYPE(None, ctypes.POINTER(AsyncResult), _c_void_p)
EVENT_CB = ctypes.CFUNCTYPE(None, ctypes.POINTER(AsyncEvent), _c_void_p)

# What a function's result means, and so how it is checked (check()):
POINTER = "pointer"            # NULL: failed, errno says why
VOID = "void"                  # no result
INT = "int"                    # a value, never an error (a descriptor, a flag, a time-out)
CODE = "code"                  # 0 or more: success; -1 failed, -2 no answer, -3 a 3-byte answer
ACKNOWLEDGED = "acknowledged"  # as CODE, but -1 is also the daemon's refusal (an answer other than "OK")
STATUS = "status"              # as CODE; the answer is not read, so Connection runs the _async form
CALL_ID = "call id"            # an event-loop call's id; 0: not queued, errno says why

# name: (result kind, result type, argument types); every daemon command
# takes the connection first.
_PROTOTYPES = {
    "vorn_interface_ctrl_open": (POINTER, _c_void_p, [_c_char_p]),
    "vorn_interface_ctrl_close": (VOID, None, [_c_void_p]),
    "vorn_interface_ctrl_get_fd": (INT, _c_int, [_c_void_p]),
    "vorn_interface_ctrl_request": (CODE, _c_int, [_c_void_p, _c_char_p, _c_size, _c_void_p, _p_size, MSG_CB]),
    "vorn_interface_ctrl_attach": (ACKNOWLEDGED, _c_int, [_c_void_p]),
    "vorn_interface_ctrl_detach": (ACKNOWLEDGED, _c_int, [_c_void_p]),
    "vorn_interface_ctrl_recv": (CODE, _c_int, [_c_void_p, _c_void_p, _p_size]),
    "vorn_interface_ctrl_pending": (INT, _c_int, [_c_void_p]),
    "vorn_interface_set_enrollee_bh_info": (ACKNOWLEDGED, _c_int, [_c_void_p, _c_char_p, ctypes.c_uint8]),
    "vorn_interface_set_bss_role": (ACKNOWLEDGED, _c_int, [_c_void_p, _c_char_p, ctypes.c_uint8]),
    "vorn_interface_trigger_map_wps": (ACKNOWLEDGED, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_bh_steer": (ACKNOWLEDGED, _c_int, [_c_void_p, _c_char_p, _c_char_p]),
    "vorn_interface_select_best_ap": (STATUS, _c_int, [_c_void_p]),
    "vorn_interface_set_rssi_thresh": (STATUS, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_set_ChUtil_thresh": (STATUS, _c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_mandate_steer": (STATUS, _c_int, [_c_void_p, _c_char_p, _c_char_p]),
    "vorn_interface_bh_steer": (STATUS, _c_int, [_c_void_p, _c_char_p, _c_char_p]),
    "vorn_interface_Set_Steer": (STATUS, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_config_renew": (STATUS, _c_int, [_c_void_p]),
    "vorn_interface_set_renew": (STATUS, _c_int, [_c_void_p]),
    "vorn_interface_set_dhcp_ctl": (STATUS, _c_int, [_c_void_p]),
    "vorn_interface_read_bh_config": (STATUS, _c_int, [_c_void_p]),
    "vorn_interface_forceChSwitch": (STATUS, _c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_set_txpower_percentage": (STATUS, _c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_user_preferred_channel": (STATUS, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_de_dump": (CODE, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_ch_scan": (CODE, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_ch_plan_R2": (CODE, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_set_bh_priority": (CODE, _c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_bh_reset_default": (CODE, _c_int, [_c_void_p]),
    "vorn_interface_trigger_onboarding": (CODE, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_get_role": (CODE, _c_int, [_c_void_p, _p_int]),
    "vorn_interface_get_conn_status": (CODE, _c_int, [_c_void_p, _p_int, _p_int]),
    "vorn_interface_bh_ConnectionStatus": (CODE, _c_int, [_c_void_p, _p_u8]),
    "vorn_interface_bh_ConnectionType": (CODE, _c_int, [_c_void_p, _p_u8]),
    "vorn_interface_get_client_db": (CODE, _c_int, [_c_void_p, _c_void_p, _p_size]),
    "vorn_interface_get_bh_ap": (CODE, _c_int, [_c_void_p, _c_void_p]),
    "vorn_interface_get_fh_ap": (CODE, _c_int, [_c_void_p, _c_void_p]),
    "vorn_interface_get_topology": (CODE, _c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_get_de_dump": (CODE, _c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_get_ch_score_dump": (CODE, _c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_get_ch_scan_dump": (CODE, _c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_off_ch_scan_req": (STATUS, _c_int, [_c_void_p, _c_int, ctypes.POINTER(_c_char_p)]),
    "vorn_interface_off_ch_scan_req_noise": (STATUS, _c_int, [_c_void_p, _c_int, ctypes.POINTER(_c_char_p)]),
    "vorn_interface_off_ch_scan_result": (CODE, _c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_tx_higher_layer_data": (STATUS, _c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p, _c_char_p]),
}

# The event-loop interface: the handle first; each daemon command takes
# the blocking function's inputs (no output pointers; the client database
# its capacity), then the callback and its userdata.
_ASYNC_TAIL = [RESULT_CB, _c_void_p]
_ASYNC_PROTOTYPES = {
    "vorn_async_open": (POINTER, _c_void_p, [_c_char_p]),
    "vorn_async_close": (VOID, None, [_c_void_p]),
    "vorn_async_get_fd": (INT, _c_int, [_c_void_p]),
    "vorn_async_dispatch": (CODE, _c_int, [_c_void_p]),
    "vorn_async_get_timeout_ms": (INT, _c_int, [_c_void_p]),
    "vorn_async_set_reply_timeout_ms": (CODE, _c_int, [_c_void_p, _c_int]),
    "vorn_async_cancel": (CODE, _c_int, [_c_void_p, _c_uint32]),
    "vorn_async_request": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_size, _c_size] + _ASYNC_TAIL),
    "vorn_async_attach": (CODE, _c_int, [_c_void_p, EVENT_CB, _c_void_p]),
    "vorn_async_detach": (CODE, _c_int, [_c_void_p]),
    "vorn_async_gone_reason": (INT, _c_int, [_c_void_p]),
    "vorn_async_request_timeout": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_size, _c_size, _c_int] + _ASYNC_TAIL),
    "vorn_async_set_lane_count": (CODE, _c_int, [_c_void_p, _c_int]),
    "vorn_interface_set_enrollee_bh_info_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, ctypes.c_uint8] + _ASYNC_TAIL),
    "vorn_interface_set_bss_role_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, ctypes.c_uint8] + _ASYNC_TAIL),
    "vorn_interface_trigger_map_wps_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_trigger_bh_steer_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_select_best_ap_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_set_rssi_thresh_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_set_ChUtil_thresh_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_mandate_steer_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_bh_steer_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_Set_Steer_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_config_renew_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_set_renew_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_set_dhcp_ctl_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_read_bh_config_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_forceChSwitch_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_set_txpower_percentage_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_user_preferred_channel_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_trigger_de_dump_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_trigger_ch_scan_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_trigger_ch_plan_R2_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_set_bh_priority_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_bh_reset_default_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_trigger_onboarding_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_get_role_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_get_conn_status_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_bh_ConnectionStatus_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_bh_ConnectionType_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_get_client_db_async": (CALL_ID, _c_uint32, [_c_void_p, _c_size] + _ASYNC_TAIL),
    "vorn_interface_get_bh_ap_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_get_fh_ap_async": (CALL_ID, _c_uint32, [_c_void_p] + _ASYNC_TAIL),
    "vorn_interface_get_topology_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_get_de_dump_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_get_ch_score_dump_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_get_ch_scan_dump_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_off_ch_scan_req_async": (CALL_ID, _c_uint32, [_c_void_p, _c_int, ctypes.POINTER(_c_char_p)] + _ASYNC_TAIL),
    "vorn_interface_off_ch_scan_req_noise_async": (CALL_ID, _c_uint32, [_c_void_p, _c_int, ctypes.POINTER(_c_char_p)] + _ASYNC_TAIL),
    "vorn_interface_off_ch_scan_result_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p] + _ASYNC_TAIL),
    "vorn_interface_tx_higher_layer_data_async": (CALL_ID, _c_uint32, [_c_void_p, _c_char_p, _c_char_p, _c_char_p, _c_char_p] + _ASYNC_TAIL),
}
PROTOTYPES = {**_PROTOTYPES, **_ASYNC_PROTOTYPES}

_loaded: Optional[ctypes.CDLL] = None
_load_lock = threading.Lock()


def beside_package(name: str) -> Path:
    """Where the build tree puts a file next to its staged copy of the package."""
    return PACKAGE_DIR / name


def installed_prefix() -> Optional[Path]:
    """The prefix an installed package lives in: <prefix>/lib/pythonX.Y/site-packages/vorn
    (or dist-packages); None for a package that is not installed (the build tree's copy)."""
    parents = PACKAGE_DIR.parents
    if len(parents) > 3 and parents[0].name in ("site-packages", "dist-packages") and parents[2].name == "lib":
        return parents[3]
    return None


def _candidates() -> List[tuple]:
    """(description, what to dlopen) in the order of the search."""
    env = os.environ.get("VORN_LIB")
    if env:
        # A library named on purpose is the only one tried: falling back would
        # test a different library than the one asked for.
        return [(f"VORN_LIB={env}", env)]
    places = [("beside the package", beside_package(LIB_NAME))]
    prefix = installed_prefix()
    if prefix is not None:
        # Where cmake --install puts it for that prefix (lib, or Debian's lib/<multiarch>).
        libdirs = [prefix / "lib"] + [prefix / "lib" / arch for arch in [sysconfig.get_config_var("MULTIARCH")] if arch]
        places += [("in the package's prefix", d / LIB_NAME) for d in libdirs]
    return [(f"{desc}: {path}", str(path)) for desc, path in places] + [(f"the loader's path: {LIB_NAME}", LIB_NAME)]


def _load() -> ctypes.CDLL:
    tried = []
    for desc, target in _candidates():
        if "/" in target and not os.path.exists(target):
            tried.append(f"{desc} (no such file)")
            continue
        try:
            lib = ctypes.CDLL(target, use_errno=True)
        except OSError as e:
            tried.append(f"{desc} ({e})")
            continue
        for name, (_, restype, argtypes) in PROTOTYPES.items():
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = restype, argtypes
        return lib
    raise NotFound("libvorn_interface", tried,
                   "Set VORN_LIB to the library's path, or install it into the package's prefix or where "
                   "the loader finds it.")


def lib() -> ctypes.CDLL:
    """The loaded library, loaded at the first call."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            _loaded = _load()
        return _loaded


def kind(name: str) -> str:
    """The result kind of a library function."""
    return PROTOTYPES[name][0]


def check(name: str, result: Optional[int], err: int) -> None:
    """Raise what ``result`` of function ``name`` means by its kind, or return when it is a success."""
    what = kind(name)
    if what == POINTER:
        if not result:
            raise Error(name, None, err or None)
    elif what == CALL_ID:
        if result == 0:
            raise Error(name, None, err or None, "the call could not be queued")
    elif what in (CODE, ACKNOWLEDGED, STATUS) and result is not None and result < 0:
        raise_code(name, result, err, acknowledged=what == ACKNOWLEDGED)


def raise_code(name: str, result: int, err: int, acknowledged: bool = False) -> NoReturn:
    """The exception of a negative result code."""
    err_or_none = err or None
    if result == VORN_FAILED and acknowledged:
        raise Refused(name, result, err_or_none)
    if result == VORN_NO_ANSWER:
        raise NoAnswer(name, result, err_or_none)
    if result == VORN_THREE_BYTE_ANSWER:
        raise ShortAnswer(name, result, err_or_none)
    raise Error(name, result, err_or_none)
