# SPDX-License-Identifier: MIT
"""Decoders of the interface answers and of the topology report, beside the
raw results of Connection.get_fh_ap(), get_bh_ap() and get_topology().

The layouts are vornd-sim's (docs/simulator.md), which vornctl decodes the
same way; the field names are vornctl's.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass, field
from typing import Dict, List, Optional, Union

from .values import BackhaulType, Role

BANDS = ("2g", "5g", "6g")
_INTERFACE = struct.Struct("<16s6sBBBBBB32s")


def format_mac(raw: bytes) -> str:
    """"aa:bb:cc:dd:ee:ff" from six bytes."""
    return ":".join(f"{b:02x}" for b in raw)


def band_name(code: int) -> Union[str, int]:
    """"2g", "5g" or "6g" for a band code; the code itself when it has no name."""
    return BANDS[code] if 0 <= code < len(BANDS) else code


def _text(raw: bytes) -> str:
    return raw.split(b"\0", 1)[0].decode("utf-8", "surrogateescape")


@dataclass(frozen=True)
class Interface:
    """One entry of an interface answer: a BSS of the own device."""

    ifname: str
    bssid: str
    channel: int
    opclass: int
    band: Union[str, int]
    role: int  # role bits: 1 fronthaul, 2 backhaul
    txpower_pct: int
    clients: int
    ssid: str


def decode_interfaces(answer: bytes) -> List[Interface]:
    """The entries of an interface answer (get_fh_ap(), get_bh_ap()): byte 0 their
    number, then 60 bytes each; an entry that the bytes do not hold whole is left out."""
    count = answer[0] if answer else 0
    entries = []
    for at in range(1, 1 + count * _INTERFACE.size, _INTERFACE.size):
        if at + _INTERFACE.size > len(answer):
            break
        ifname, bssid, channel, opclass, band, role, txpower, clients, ssid = _INTERFACE.unpack_from(answer, at)
        entries.append(Interface(_text(ifname), format_mac(bssid), channel, opclass, band_name(band), role,
                                 txpower, clients, _text(ssid)))
    return entries


@dataclass(frozen=True)
class Bss:
    """A "bss" line of the topology report."""

    ifname: str
    bssid: Optional[str]
    band: Optional[str]
    channel: Optional[int]
    opclass: Optional[int]
    role: Optional[int]  # role bits, written in hexadecimal in the report
    txpower: Optional[int]
    ssid: Optional[str]
    clients: Optional[int]


@dataclass(frozen=True)
class TopologyClient:
    """A "client" line of the topology report; ``device`` names the device it is listed under."""

    mac: str
    bssid: Optional[str]
    rssi: Optional[int]
    band: Optional[str]
    connected_s: Optional[int]
    device: str


@dataclass
class Device:
    """A "device" line of the topology report, with its BSSs and clients.

    ``parent`` is the name of the device it hangs from: the one serving its
    ``parent_bssid`` over Wi-Fi, the controller over Ethernet; None for the
    controller and when no device of the report serves that BSS.
    """

    name: str
    al_mac: Optional[str]
    role: Union[Role, str, None]
    connected: bool
    backhaul: Union[BackhaulType, str, None]
    parent_bssid: Optional[str]
    rssi: Optional[int]
    parent: Optional[str] = None
    bsses: List[Bss] = field(default_factory=list)
    clients: List[TopologyClient] = field(default_factory=list)


@dataclass
class Topology:
    """The topology report: ``own`` names the own device (its "self" line),
    ``clients`` are every device's, by MAC; ``settings`` are the fields of
    the "settings" lines, as text."""

    own: Optional[str] = None
    devices: List[Device] = field(default_factory=list)
    clients: List[TopologyClient] = field(default_factory=list)
    settings: Dict[str, str] = field(default_factory=dict)


def _line(line: str):
    """A report line's kind, its second word and its key=value fields."""
    words = line.split()
    fields = dict(w.split("=", 1) for w in words[1:] if "=" in w)
    return words[0], words[1] if len(words) > 1 else "", fields


def _number(text: Optional[str], base: int = 10) -> Optional[int]:
    try:
        return None if text is None else int(text, base)
    except ValueError:
        return None


def _member(kind, word: Optional[str]):
    """The enum member of that name, else the word as the report has it."""
    return kind.__members__.get(word, word) if word is not None else None


def decode_topology(report: str) -> Topology:
    """The topology report (get_topology()) as devices, BSSs, clients and settings."""
    t = Topology()
    for line in report.splitlines():
        if not line.strip():
            continue
        kind, name, f = _line(line)
        device = t.devices[-1] if t.devices else None
        if kind == "self":
            t.own = name
        elif kind == "device":
            t.devices.append(Device(name, f.get("al_mac"), _member(Role, f.get("role")), f.get("connected") == "1",
                                    _member(BackhaulType, f.get("backhaul")), f.get("parent"),
                                    _number(f.get("rssi"))))
        elif kind == "bss" and device is not None:
            device.bsses.append(Bss(name, f.get("bssid"), f.get("band"), _number(f.get("channel")),
                                    _number(f.get("opclass")), _number(f.get("role"), 16),
                                    _number(f.get("txpower")), f.get("ssid"), _number(f.get("clients"))))
        elif kind == "client" and device is not None:
            device.clients.append(TopologyClient(name, f.get("bssid"), _number(f.get("rssi")), f.get("band"),
                                                 _number(f.get("connected_s")), device.name))
        elif kind == "settings":
            t.settings.update(f)
    _resolve_parents(t)
    t.clients = sorted((c for d in t.devices for c in d.clients), key=lambda c: c.mac)
    return t


def _resolve_parents(t: Topology) -> None:
    serving = {b.bssid: d.name for d in t.devices for b in d.bsses}
    controller = next((d for d in t.devices if d.role == Role.controller), None)
    for d in t.devices:
        if d.backhaul == BackhaulType.wifi:
            d.parent = serving.get(d.parent_bssid)
        elif d.backhaul == BackhaulType.ethernet and controller is not None and d is not controller:
            d.parent = controller.name


__all__ = ["format_mac", "band_name", "Interface", "decode_interfaces", "Bss", "TopologyClient", "Device", "Topology",
           "decode_topology"]
