# SPDX-License-Identifier: MIT
"""Every method of vorn.Connection against vornd-sim."""

from __future__ import annotations

import dataclasses
import errno
import json
import os
import re
import select
import signal
import subprocess
import threading
import time

import pytest

import vorn
from conftest import (SOURCE_DIR, AGENT1_BH, AGENT2_AL_MAC, CLIENT, CONTROLLER_WL1, MAC_ARGUMENTS, NOT_MACS,
                      client_socket_files, command_words, commands, topology_settings, with_mac)


def test_value_queries_decode_the_simulated_device(vorn_sim_factory):
    cases = {"controller": (1, (1, 3), 2, 0, "controller connected none none"),
             "agent": (2, (1, 3), 1, 2, "agent connected up ethernet")}
    for role, (own_role, conn_status, bh_status, bh_type, names) in cases.items():
        with vorn.Connection(vorn_sim_factory(role=role).path) as c:
            values = (c.get_role(), c.get_conn_status(), c.bh_connection_status(), c.bh_connection_type())
            assert values == (own_role, conn_status, bh_status, bh_type), role
            assert " ".join(v.name for v in (values[0], values[1][0], values[2], values[3])) == names


# The package's enums and the members of vornctl's table of status values.
VORNCTL_NAMES = {"role": vorn.Role, "connection": vorn.ConnectionState,
                 "bh_status": vorn.BackhaulStatus, "bh_type": vorn.BackhaulType}


def test_the_values_have_the_names_that_vornctl_shows():
    shown = json.loads(subprocess.run([os.environ["VORNCTL"], "--json", "help", "values"], capture_output=True,
                                      text=True, check=True).stdout)["values"]
    for member, kind in VORNCTL_NAMES.items():
        listed = [(v["code"], v["name"]) for v in shown if v["member"] == member]
        assert listed, f"vornctl help values lists no {member}"
        assert [(m.value, m.name) for m in kind] == listed
    assert vorn.values.named(vorn.Role, 1) is vorn.Role.controller
    assert type(vorn.values.named(vorn.Role, 7)) is int


@pytest.mark.vorn_sim(verbose=True)
def test_acknowledged_commands_send_their_text_and_take_effect(vorn_sim, conn, short_path):
    with vorn.Monitor(vorn_sim.path) as mon:
        conn.set_enrollee_bh_info("eth0", 0x2A)
        conn.set_bss_role("02:76:6E:10:00:01", 3)
        assert mon.wait_event("BSS-ROLE", 2).fields == ["02:76:6e:10:00:01", "03"]
        conn.set_bss_role(bytes.fromhex("02766e100101"), 0)
        conn.trigger_map_wps("wl0")
        assert mon.wait_event("WPS-PBC-ACTIVE", 2).fields == ["wl0"]
        conn.trigger_bh_steer(AGENT2_AL_MAC, AGENT1_BH)
        assert mon.wait_event("BH-STEERED", 2).fields[2] == AGENT1_BH
    assert commands(vorn_sim)[1:6] == [
        "set_enrollee_bh eth0 2a", "set_bss_role 02:76:6e:10:00:01 03", "set_bss_role 02:76:6e:10:01:01 00",
        "trigger_wps wl0 PBC", f"ap_selection_bh_steer {AGENT2_AL_MAC} {AGENT1_BH}"]
    settings = topology_settings(conn, short_path)
    assert (settings["enrollee_bh"], settings["enrollee_value"]) == ("eth0", "2a")


def test_acknowledged_commands_refused_by_the_daemon(conn):
    calls = [lambda: conn.set_bss_role("02:00:00:00:00:99", 1), lambda: conn.trigger_map_wps("nosuch"),
             lambda: conn.trigger_bh_steer("agent9", AGENT1_BH)]
    for call in calls:
        with pytest.raises(vorn.Refused) as info:
            call()
        assert (info.value.result, info.value.errno) == (-1, None)


def test_status_commands_take_effect_and_report_a_refusal(vorn_sim, conn, short_path):
    with vorn.Monitor(vorn_sim.path) as mon:
        conn.set_rssi_thresh(-70)
        conn.set_chutil_thresh(60, "70", 75)
        conn.set_steer(0)
        conn.user_preferred_channel(44)
        conn.set_txpower_percentage("self", "2g", 55)
        conn.mandate_steer(CLIENT, CONTROLLER_WL1)
        assert mon.wait_event("CLIENT-STEERED", 2).fields == [CLIENT, "02:76:6e:10:00:01", CONTROLLER_WL1]
        conn.bh_steer(AGENT2_AL_MAC, AGENT1_BH)
        assert mon.wait_event("BH-STEERED", 2).fields[0] == AGENT2_AL_MAC
        conn.config_renew()
        assert mon.wait_event("CONFIG-RENEW", 2).fields == ["controller"]
        conn.force_ch_switch("controller", "5g", 40, 128)
        assert mon.wait_event("CHANNEL-SWITCHED", 2).fields == ["02:76:6e:00:00:00", "5g", "40"]
        for call in (conn.set_renew, conn.set_dhcp_ctl, conn.read_bh_config):
            assert call() is None
        # Answered "FAIL <reason>": the daemon's refusal, with its reason.
        for call, reason in ((conn.select_best_ap, "the controller has no backhaul"),
                             (lambda: conn.set_rssi_thresh(5), "rssith: 5 is not a value from -128 to 0")):
            with pytest.raises(vorn.Refused) as info:
                call()
            assert (info.value.result, info.value.reason) == (0, reason)
    settings = topology_settings(conn, short_path)
    assert {k: settings[k] for k in ("rssi_thresh", "chutil_thresh", "steering", "preferred_channel")} == {
        "rssi_thresh": "-70", "chutil_thresh": "60,70,75", "steering": "off", "preferred_channel": "44"}
    assert "txpower=55" in conn.get_topology(short_path).split("bss wl0 ", 1)[1].split("\n", 1)[0]


def test_report_triggers_give_the_answer_length_or_short_answer(vorn_sim, conn):
    assert conn.trigger_de_dump("all") is None
    assert (conn.trigger_ch_scan("wl1"), conn.trigger_ch_plan_r2("wl1")) == (16, 16)
    vorn_sim.set("ch_scan_3", True)
    for call in (conn.trigger_ch_scan, conn.trigger_ch_plan_r2):
        with pytest.raises(vorn.ShortAnswer) as info:
            call("wl1")
        assert (info.value.result, info.value.call.startswith("vorn_interface_trigger_ch_")) == (-3, True)


@pytest.mark.vorn_sim(verbose=True)
def test_bh_priority_two_or_three_and_invalid_ones_unsent(vorn_sim, conn, short_path):
    conn.set_bh_priority(0, "3")
    assert topology_settings(conn, short_path)["bh_priority"].startswith("0,3")
    conn.set_bh_priority(3, 2, 1)
    assert topology_settings(conn, short_path)["bh_priority"] == "3,2,1"
    for bad in ((4, 1), (1, 2, -1), ("3000000000", 1)):
        with pytest.raises(vorn.Error) as info:
            conn.set_bh_priority(*bad)
        assert info.value.result == -1
    assert [c for c in commands(vorn_sim) if c.startswith("bh_priority")] == ["bh_priority 2 0 3",
                                                                                "bh_priority 3 3 2 1"]


@pytest.mark.vorn_sim(clients=3)
def test_client_db_returns_whole_records_decoded_in_the_simulator_layout(vorn_sim_factory, conn):
    records = conn.client_db()
    assert [len(r) for r in records] == [26] * 3
    first = vorn.sim.decode_client(records[0])
    assert (first.mac, first.bssid, first.band, first.channel, first.device) == (
        CLIENT, "02:76:6e:10:00:01", 0, 6, 0)
    assert first.rssi < 0 and first.steering
    assert len(conn.client_db(capacity=26 * 2 + 25)) == 2, "a partial record is not counted"
    with vorn.Connection(vorn_sim_factory(clients=0).path) as empty:
        assert empty.client_db() == []
    with pytest.raises(ValueError):
        vorn.sim.decode_client(records[0][:25])


def test_interface_answers_fill_the_start_of_900_bytes(conn):
    for call, ifnames in ((conn.get_fh_ap, [b"wl0", b"wl1", b"wl2"]), (conn.get_bh_ap, [b"wl1.1"])):
        buf = call()
        n = buf[0]
        assert (len(buf), n) == (900, len(ifnames))
        assert [buf[1 + 60 * i:17 + 60 * i].rstrip(b"\0") for i in range(n)] == ifnames
        assert buf[1 + 60 * n:] == bytes(900 - 1 - 60 * n)


def vornctl_json(path: str, *args: str) -> dict:
    done = subprocess.run([os.environ["VORNCTL"], "-p", path, "--json", *args], capture_output=True, text=True,
                          check=True)
    return json.loads(done.stdout)


def test_the_decoders_read_the_answers_as_vornctl_does(vorn_sim, conn, short_path):
    for method, command in ((conn.fh_interfaces, "fh-ap"), (conn.bh_interfaces, "bh-ap")):
        assert [dataclasses.asdict(i) for i in method()] == vornctl_json(vorn_sim.path, command)["interfaces"]
    topology = conn.topology(short_path)
    shown = vornctl_json(vorn_sim.path, "topology")["devices"]
    assert [d.name for d in topology.devices] == [d["name"] for d in shown]
    for device, expected in zip(topology.devices, shown):
        assert {**dataclasses.asdict(device), "role": device.role.name, "backhaul": device.backhaul.name,
                "bsses": [dataclasses.asdict(b) for b in device.bsses],
                "clients": len(device.clients)} == {**expected, "bsses": [{**b, "txpower": 100}
                                                                          for b in expected["bsses"]]}
    assert (topology.own, topology.settings["rssi_thresh"]) == ("controller", "-75")
    assert [c.mac for c in topology.clients] == sorted(vorn.sim.decode_client(r).mac for r in conn.client_db())
    assert {c.mac: c.device for c in topology.clients}[CLIENT] == "controller"


def test_the_decoders_keep_what_they_cannot_name_and_leave_out_partial_entries():
    entry = bytes(16) + bytes(6) + bytes([1, 2, 7, 3, 4, 5]) + b"ssid".ljust(32, b"\0")
    assert vorn.decode_interfaces(b"") == []
    assert [(i.band, i.ssid) for i in vorn.decode_interfaces(bytes([2]) + entry + entry[:59])] == [(7, "ssid")]
    topology = vorn.decode_topology("device d role=repeater backhaul=fibre connected=0 rssi=x\n  bss b\n")
    device = topology.devices[0]
    assert (device.role, device.backhaul, device.connected, device.rssi, device.parent) == (
        "repeater", "fibre", False, None, None)
    assert device.bsses[0] == vorn.decode.Bss("b", None, None, None, None, None, None, None, None)


def test_without_a_path_the_socket_is_vornctls(vorn_sim, monkeypatch):
    for unset in (None, ""):
        if unset is None:
            monkeypatch.delenv("VORN_CTRL", raising=False)
        else:
            monkeypatch.setenv("VORN_CTRL", unset)
        assert vorn.default_path() == "/tmp/vornd.sock"
    monkeypatch.setenv("VORN_CTRL", vorn_sim.path)
    with vorn.Connection() as c, vorn.Monitor() as mon:
        assert (c.path, mon.path, c.get_role()) == (vorn_sim.path, vorn_sim.path, 1)


def test_dump_retrievals_return_the_report_text(conn, short_path):
    heads = {conn.get_topology: "topology v1", conn.get_de_dump: "de dump v1",
             conn.get_ch_score_dump: "channel plan scores v1", conn.get_ch_scan_dump: "channel scan stats v1"}
    for call, head in heads.items():
        text = call(short_path)
        assert text.startswith(head + "\n") and text == open(short_path).read()
    # The default path, /tmp/dump.txt, may be another program's too: its head says enough.
    assert conn.get_topology().startswith("topology v1\n")


def test_dump_retrieval_failures(conn):
    with pytest.raises(vorn.Error) as info:
        conn.get_topology("/tmp/" + "x" * 25)  # 30 characters: nothing is sent
    assert info.value.result == -1
    with pytest.raises(vorn.Error) as info:
        conn.get_de_dump("/proc/nonexistent/d")
    assert (info.value.result, info.value.errno) == (-1, errno.ENOENT)


@pytest.mark.vorn_sim(waiting_polls=0, verbose=True)
def test_off_channel_scans(vorn_sim, conn, short_path):
    conn.off_ch_scan_req(["wl1", 36, "81"])
    conn.off_ch_scan_result("wl1")
    conn.off_ch_scan_req_noise(("wl0",))
    conn.off_ch_scan_result("wl0")
    assert "off_channel_requests=2" in conn.get_ch_scan_dump(short_path)
    assert commands(vorn_sim)[:3] == ["off_ch_scan_req wl1 36 81 ", "off_ch_scan_result wl1",
                                       "get_ch_scan_noise wl0 "]
    for bad in ([], "wl1"):
        with pytest.raises(ValueError):
            conn.off_ch_scan_req(bad)


def test_higher_layer_data_sends_the_payload_with_its_length(conn, short_path):
    conn.tx_higher_layer_data("02:76:6e:00:01:00", 1, b"\0\x01binary\xff")
    conn.tx_higher_layer_data("02:76:6e:00:01:00", 1, b"")
    assert "higher_layer_bytes=9" in conn.get_de_dump(short_path)
    with pytest.raises(vorn.Error) as info:
        conn.tx_higher_layer_data("a", "b", bytes(4096))  # over one datagram: nothing sent
    assert info.value.result == -1


def test_request_returns_the_answer_and_hands_events_to_the_callback(vorn_sim, conn):
    assert conn.request("ECHO token") == b"token"
    assert conn.request(b"ECHO 0123456789", capacity=4) == b"0123"
    assert conn.request("ECHO") == b""
    conn.attach()
    vorn_sim.set("burst", 2)
    seen = []
    assert conn.request("ECHO after", on_event=seen.append) == b"after"
    assert [e.split()[0] for e in seen] == [b"<3>BURST"] * 2

    def fail(event: bytes) -> None:
        raise KeyError(event)

    vorn_sim.set("burst", 1)
    with pytest.raises(KeyError):
        conn.request("ECHO x", on_event=fail)
    assert conn.request("ECHO next") == b"next", "the answer of the failed callback's exchange was taken"
    conn.detach()


def test_recv_pending_and_fileno(vorn_sim, conn):
    assert conn.fileno() >= 0
    assert (conn.pending(), conn.recv()) == (False, None)
    conn.attach()
    vorn_sim.set("burst", 1)
    assert select.select([conn], [], [], 2)[0] == [conn]
    assert conn.pending()
    assert conn.recv().startswith(b"<3>BURST")
    assert conn.recv() is None


def test_onboarding_lines_run_kelbctrl(conn, kelbctrl, monkeypatch):
    conn.bh_reset_default()
    conn.trigger_onboarding("1")
    conn.trigger_onboarding("0x")
    with pytest.raises(vorn.Error):
        conn.trigger_onboarding("2")  # nothing runs
    monkeypatch.setenv("KELB_STATUS", "3")
    with pytest.raises(vorn.Error) as info:
        conn.bh_reset_default()
    assert info.value.call == "vorn_interface_bh_reset_default"
    assert kelbctrl() == ["ux0 map reset_default", "ux0 wps_pbc", "ux0 map set_bh_type eth",
                          "ux0 map reset_default"]


@pytest.mark.vorn_sim(verbose=True)
def test_arguments_are_checked_before_anything_is_sent(vorn_sim, conn):
    bad_calls = [
        (ValueError, lambda: conn.set_bss_role("02:76:6e:10:00:01", 256)),
        (ValueError, lambda: conn.set_bss_role("02:76:6e:10:00:01", -1)),
        (ValueError, lambda: conn.set_bss_role("02:76:6e:10:00:01", True)),
        (ValueError, lambda: conn.set_bss_role("+2:76:6e:10:00:01", 1)),
        (TypeError, lambda: conn.set_bss_role(None, 1)),
        (ValueError, lambda: conn.set_enrollee_bh_info("a\0b", 1)),
        (TypeError, lambda: conn.set_rssi_thresh(None)),
        (TypeError, lambda: conn.set_steer(True)),
    ]
    for exc, call in bad_calls:
        with pytest.raises(exc):
            call()
    assert vorn.parse_mac("AA:bb:0c:00:01:ff") == bytes.fromhex("aabb0c0001ff")
    conn.set_enrollee_bh_info("eth0", 255)  # the top of the range is taken
    assert commands(vorn_sim) == ["set_enrollee_bh eth0 ff"]


@pytest.mark.vorn_sim(verbose=True)
def test_every_mac_argument_takes_text_or_six_bytes_and_refuses_others_unsent(vorn_sim, conn):
    sent = []
    for name, args, mac in MAC_ARGUMENTS:
        for bad in NOT_MACS:
            with pytest.raises(ValueError):
                getattr(conn, name)(*with_mac(args, bad))
        getattr(conn, name)(*with_mac(args, bytes.fromhex(mac.replace(":", ""))))
        sent.append(with_mac(args, mac))
    # The upper-case text form is sent as the library writes a MAC.
    conn.mandate_steer(CLIENT.upper(), "02:76:6E:10:00:01")
    sent.append((CLIENT, "02:76:6e:10:00:01"))
    assert [c.split()[1:] for c in commands(vorn_sim)] == [command_words(args) for args in sent]


def test_open_failures_raise_with_errno(tmp_path):
    with pytest.raises(vorn.Error) as info:
        vorn.Connection(str(tmp_path / "nothing"))
    assert (info.value.call, info.value.result, info.value.errno) == ("vorn_interface_ctrl_open", None,
                                                                        errno.ENOENT)
    with pytest.raises(vorn.Error) as info:
        vorn.Connection("@abstract:vorn-py-nobody-serves-this")
    assert info.value.errno == errno.ECONNREFUSED
    assert client_socket_files() == []


def test_closing_on_exit_also_on_an_exception(vorn_sim):
    before = client_socket_files()
    with pytest.raises(RuntimeError):
        with vorn.Connection(vorn_sim.path) as c:
            assert len(client_socket_files()) == len(before) + 1
            raise RuntimeError("leaving")
    assert c.closed and client_socket_files() == before
    with pytest.raises(ValueError):
        c.get_role()
    c.close()


@pytest.mark.vorn_sim(delay_ms=30)
def test_threads_sharing_a_connection_get_their_own_answers(conn):
    answers = {}

    def run(name: str) -> None:
        answers[name] = [conn.request(f"ECHO {name}-{i}") for i in range(5)]

    threads = [threading.Thread(target=run, args=(n,)) for n in ("a", "b", "c")]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert answers == {n: [f"{n}-{i}".encode() for i in range(5)] for n in ("a", "b", "c")}


class Interrupted(Exception):
    """What the test's signal handler raises."""


def raise_interrupted(signum, frame):
    raise Interrupted(signum)


# signal, its handler while the test runs, what the wait raises
INTERRUPTS = [(signal.SIGINT, signal.default_int_handler, KeyboardInterrupt),
              (signal.SIGALRM, raise_interrupted, Interrupted)]


def interrupt_when(received, signum) -> threading.Thread:
    """A thread that sends this thread signum once received() holds."""
    target = threading.get_ident()

    def watch() -> None:
        deadline = time.monotonic() + 10
        while not received() and time.monotonic() < deadline:
            time.sleep(0.01)
        signal.pthread_kill(target, signum)

    thread = threading.Thread(target=watch)
    thread.start()
    return thread


@pytest.mark.vorn_sim(delay_ms=400, verbose=True)
@pytest.mark.parametrize("signum, handler, raised", INTERRUPTS, ids=["KeyboardInterrupt", "handler"])
def test_an_interrupted_status_command_cancels_the_librarys_call(vorn_sim, conn, signum, handler, raised):
    conn.config_renew()  # the connection's event-loop handle is open
    previous = signal.signal(signum, handler)
    try:
        watcher = interrupt_when(lambda: "SET rssith -70" in commands(vorn_sim), signum)
        with pytest.raises(raised):
            conn.set_rssi_thresh(-70)  # in flight, answered 400 ms late
        watcher.join()
    finally:
        signal.signal(signum, previous)
    assert conn._async._calls == {}, "the library's call is still open"
    # The late answer reaches no later call: each gets its own.
    with pytest.raises(vorn.Refused) as info:
        conn.set_rssi_thresh(5)
    assert info.value.reason == "rssith: 5 is not a value from -128 to 0"
    conn.set_rssi_thresh(-71)
