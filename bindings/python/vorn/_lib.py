"""Finding and loading libvorn_interface, and the prototypes of its calls."""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import List, Optional

from .errors import NotFound

LIB_NAME = "libvorn_interface.so.1"
PACKAGE_DIR = Path(__file__).resolve().parent

_c_int, _c_size, _c_char_p, _c_void_p = ctypes.c_int, ctypes.c_size_t, ctypes.c_char_p, ctypes.c_void_p
_p_size = ctypes.POINTER(ctypes.c_size_t)
_p_int = ctypes.POINTER(ctypes.c_int)
_p_u8 = ctypes.POINTER(ctypes.c_uint8)

MSG_CB = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)

# name: (result type, argument types); every daemon command takes the
# connection first.
_PROTOTYPES = {
    "vorn_interface_ctrl_open": (_c_void_p, [_c_char_p]),
    "vorn_interface_ctrl_close": (None, [_c_void_p]),
    "vorn_interface_ctrl_get_fd": (_c_int, [_c_void_p]),
    "vorn_interface_ctrl_request": (_c_int, [_c_void_p, _c_char_p, _c_size, _c_void_p, _p_size, MSG_CB]),
    "vorn_interface_ctrl_attach": (_c_int, [_c_void_p]),
    "vorn_interface_ctrl_detach": (_c_int, [_c_void_p]),
    "vorn_interface_ctrl_recv": (_c_int, [_c_void_p, _c_void_p, _p_size]),
    "vorn_interface_ctrl_pending": (_c_int, [_c_void_p]),
    "vorn_interface_set_enrollee_bh_info": (_c_int, [_c_void_p, _c_char_p, ctypes.c_uint8]),
    "vorn_interface_set_bss_role": (_c_int, [_c_void_p, _c_char_p, ctypes.c_uint8]),
    "vorn_interface_trigger_map_wps": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_bh_steer": (_c_int, [_c_void_p, _c_char_p, _c_char_p]),
    "vorn_interface_select_best_ap": (_c_int, [_c_void_p]),
    "vorn_interface_set_rssi_thresh": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_set_ChUtil_thresh": (_c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_mandate_steer": (_c_int, [_c_void_p, _c_char_p, _c_char_p]),
    "vorn_interface_bh_steer": (_c_int, [_c_void_p, _c_char_p, _c_char_p]),
    "vorn_interface_Set_Steer": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_config_renew": (_c_int, [_c_void_p]),
    "vorn_interface_set_renew": (_c_int, [_c_void_p]),
    "vorn_interface_set_dhcp_ctl": (_c_int, [_c_void_p]),
    "vorn_interface_read_bh_config": (_c_int, [_c_void_p]),
    "vorn_interface_forceChSwitch": (_c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_set_txpower_percentage": (_c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_user_preferred_channel": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_de_dump": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_ch_scan": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_trigger_ch_plan_R2": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_set_bh_priority": (_c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p]),
    "vorn_interface_bh_reset_default": (_c_int, [_c_void_p]),
    "vorn_interface_trigger_onboarding": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_get_role": (_c_int, [_c_void_p, _p_int]),
    "vorn_interface_get_conn_status": (_c_int, [_c_void_p, _p_int, _p_int]),
    "vorn_interface_bh_ConnectionStatus": (_c_int, [_c_void_p, _p_u8]),
    "vorn_interface_bh_ConnectionType": (_c_int, [_c_void_p, _p_u8]),
    "vorn_interface_get_client_db": (_c_int, [_c_void_p, _c_void_p, _p_size]),
    "vorn_interface_get_bh_ap": (_c_int, [_c_void_p, _c_void_p]),
    "vorn_interface_get_fh_ap": (_c_int, [_c_void_p, _c_void_p]),
    "vorn_interface_get_topology": (_c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_get_de_dump": (_c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_get_ch_score_dump": (_c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_get_ch_scan_dump": (_c_int, [_c_void_p, _c_void_p, _p_size, _c_char_p]),
    "vorn_interface_off_ch_scan_req": (_c_int, [_c_void_p, _c_int, ctypes.POINTER(_c_char_p)]),
    "vorn_interface_off_ch_scan_req_noise": (_c_int, [_c_void_p, _c_int, ctypes.POINTER(_c_char_p)]),
    "vorn_interface_off_ch_scan_result": (_c_int, [_c_void_p, _c_char_p]),
    "vorn_interface_tx_higher_layer_data": (_c_int, [_c_void_p, _c_char_p, _c_char_p, _c_char_p, _c_char_p]),
}

_loaded: Optional[ctypes.CDLL] = None
_load_lock = threading.Lock()


def beside_package(name: str) -> Path:
    """Where the build tree puts a file next to its staged copy of the package."""
    return PACKAGE_DIR / name


def _candidates() -> List[tuple]:
    """(description, what to dlopen) in the order of the search."""
    env = os.environ.get("VORN_LIB")
    if env:
        # A library named on purpose is the only one tried: falling back would
        # test a different library than the one asked for.
        return [(f"VORN_LIB={env}", env)]
    return [(f"beside the package: {beside_package(LIB_NAME)}", str(beside_package(LIB_NAME))),
            (f"the loader's path: {LIB_NAME}", LIB_NAME)]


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
        for name, (restype, argtypes) in _PROTOTYPES.items():
            fn = getattr(lib, name)
            fn.restype, fn.argtypes = restype, argtypes
        return lib
    raise NotFound("libvorn_interface", tried,
                   "Set VORN_LIB to the library's path, or install it where the loader finds it.")


def lib() -> ctypes.CDLL:
    """The loaded library, loaded at the first call."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            _loaded = _load()
        return _loaded
