# SPDX-License-Identifier: MIT
"""vorn.Simulator and the pytest fixtures around it."""

from __future__ import annotations

import errno
import json
import os
import stat
import struct
import threading
import time

import pytest

import vorn
from conftest import abstract_bound, as_other_user, fill_queue, reach

pytest_plugins = ["pytester"]


def gone(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


def test_keyword_arguments_are_the_programs_settings():
    with vorn.Simulator(agents=1, clients=2, role="agent", delay_ms=20, ch_scan_3=True, no_answer=False) as sim:
        shown = sim.show()
        assert {k: shown[k] for k in ("agents", "clients", "role", "delay_ms", "ch_scan_3", "no_answer",
                                      "events_every_ms")} == {
            "agents": "1", "clients": "2", "role": "agent", "delay_ms": "20", "ch_scan_3": "on",
            "no_answer": "off", "events_every_ms": "0"}
        with vorn.Connection(sim.path) as c:
            assert c.get_role() == 2
    with vorn.Simulator(events_every_ms=50) as sim, vorn.Monitor(sim.path) as mon:
        assert mon.wait_event("CLIENT-RSSI", 3).name == "CLIENT-RSSI"


def test_settings_at_run_time_and_refused_ones(vorn_sim, conn):
    vorn_sim.set("ch-scan-3", True)
    vorn_sim.set("delay_ms", 10)
    assert (vorn_sim.show()["ch_scan_3"], vorn_sim.show()["delay_ms"]) == ("on", "10")
    with pytest.raises(vorn.ShortAnswer):
        conn.trigger_ch_scan("wl1")
    with pytest.raises(vorn.Refused) as info:
        vorn_sim.set("agents", 2)  # fixed at start
    assert info.value.answer.startswith(b"FAIL")
    assert vorn_sim.show()["agents"] == "3"


def test_a_bad_setting_fails_the_start_with_the_programs_message():
    sim = vorn.Simulator(agents=99)
    with pytest.raises(vorn.Error) as info:
        sim.start()
    assert info.value.result == 2 and "agents" in str(info.value)
    assert sim.pid is None


def test_a_keyword_that_is_no_setting_is_a_type_error_naming_it(vorn_sim_factory):
    # (keyword, the setting it is close to)
    for keyword, close in (("clientz", "clients"), ("delay", "delay_ms"), ("ctrl_private", None),
                           ("nothing_like_this", None)):
        with pytest.raises(TypeError) as info:
            vorn_sim_factory(**{keyword: 3})
        message = str(info.value)
        assert message.startswith(f"Simulator() got an unexpected keyword argument '{keyword}'"), message
        assert message.endswith(f"; did you mean '{close}'?" if close else f"'{keyword}'"), message
    # Every setting, knob and option of the program's help is one.
    assert {"clients", "delay_ms", "no_answer", "ctrl", "scenario", "replay_speed", "verbose"} <= vorn.sim.keywords(
        vorn.sim.find_program())


def bound(path: str) -> bool:
    return abstract_bound(path) if path.startswith("@abstract:") else os.path.exists(path)


@pytest.mark.parametrize("where", ["private", "file", "abstract"])
def test_an_exception_leaves_no_process_and_no_socket(tmp_path, where):
    settings = {"private": {}, "file": {"ctrl": str(tmp_path / "sim.sock")},
                "abstract": {"ctrl": f"@abstract:vorn-py-{os.getpid()}-{tmp_path.name}"}}[where]
    with pytest.raises(RuntimeError):
        with vorn.Simulator(**settings) as sim:
            pid, path = sim.pid, sim.path
            assert not gone(pid) and bound(path)
            raise RuntimeError("test failed")
    assert gone(pid) and sim.pid is None
    assert not bound(path)
    if where == "private":
        assert not os.path.exists(os.path.dirname(path))


def test_the_simulator_answers_its_owner_alone(vorn_sim_factory):
    """Its socket is in a directory of mode 0700: another user can neither
    reach it nor take its name first. Also after SIGKILL nothing is left."""
    sim = vorn_sim_factory()
    directory = os.path.dirname(sim.path)
    info = os.stat(directory)
    assert (stat.S_IMODE(info.st_mode), info.st_uid) == (0o700, os.geteuid())
    assert reach(sim.path) == "reached"
    assert as_other_user(lambda: reach(sim.path)) == errno.EACCES
    os.kill(sim.pid, 9)
    sim.stop()
    assert not os.path.exists(directory)


def test_a_stall_ended_by_resume(vorn_sim, conn):
    vorn_sim.set("stall", -1)
    answers = []
    worker = threading.Thread(target=lambda: answers.append(conn.request("ECHO late")))
    worker.start()
    time.sleep(0.3)
    assert answers == []
    vorn_sim.resume()
    worker.join(10)
    assert answers == [b"late"]


def test_a_stalled_simulator_still_ends(vorn_sim_factory):
    sim = vorn_sim_factory(stall_ms=-1)
    queue = fill_queue(sim.path)
    pid = sim.pid
    sim.stop()
    queue.close()
    assert gone(pid) and not bound(sim.path)


def test_fixtures_give_one_simulator_per_test_and_end_them(pytester):
    record = pytester.path / "seen.json"
    pytester.makepyfile(f"""
        import json, pytest, vorn

        def save(*sims):
            with open({str(record)!r}, "a") as f:
                f.write(json.dumps([[s.pid, s.path] for s in sims]) + "\\n")

        @pytest.mark.vorn_sim(agents=1, role="agent")
        def test_marker(vorn_sim):
            with vorn.Connection(vorn_sim.path) as c:
                assert c.get_role() == 2
            save(vorn_sim)

        def test_default(vorn_sim):
            with vorn.Connection(vorn_sim.path) as c:
                assert c.get_role() == 1
            save(vorn_sim)

        def test_factory(vorn_sim_factory):
            a, b = vorn_sim_factory(clients=1), vorn_sim_factory(clients=2)
            with vorn.Connection(a.path) as ca, vorn.Connection(b.path) as cb:
                assert (len(ca.client_db()), len(cb.client_db())) == (1, 2)
            save(a, b)
            raise AssertionError("ends the test")
    """)
    result = pytester.runpytest_subprocess("-p", "vorn.pytest_plugin", "-p", "no:cacheprovider")
    result.assert_outcomes(passed=2, failed=1)
    seen = [entry for line in record.read_text().splitlines() for entry in json.loads(line)]
    assert len({pid for pid, _ in seen}) == 4
    assert [(gone(pid), bound(path)) for pid, path in seen] == [(True, False)] * 4


def test_a_path_another_simulator_serves_is_left_to_it(tmp_path):
    path = str(tmp_path / "sim.sock")
    with vorn.Simulator(ctrl=path) as first:
        with pytest.raises(vorn.Error) as info:
            vorn.Simulator(ctrl=path, role="agent").start()
        assert info.value.result == 1
        with vorn.Connection(first.path) as c:
            assert c.get_role() == 1


def write_capture(path, packets) -> None:
    """A pcapng as vornctl capture writes it: one client, (seconds, outbound, bytes) per datagram."""
    def block(kind: int, body: bytes) -> bytes:
        body += b"\0" * (-len(body) % 4)
        return struct.pack("<II", kind, len(body) + 12) + body + struct.pack("<I", len(body) + 12)

    def option(code: int, value: bytes) -> bytes:
        return struct.pack("<HH", code, len(value)) + value + b"\0" * (-len(value) % 4)

    out = block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1) + option(0, b""))
    out += block(1, struct.pack("<HHI", 147, 0, 0) + option(2, b"/tmp/vorn_ctrl1-1 <-> /tmp/vornd.sock")
                 + option(9, b"\x09") + option(0, b""))
    for seconds, outbound, data in packets:
        ns = int(seconds * 1e9)
        out += block(6, struct.pack("<IIIII", 0, ns >> 32, ns & 0xFFFFFFFF, len(data), len(data)) + data
                     + b"\0" * (-len(data) % 4) + option(2, struct.pack("<I", 2 if outbound else 1))
                     + option(0, b""))
    path.write_bytes(out)


def test_a_replayed_capture_answers_and_sends_its_events(tmp_path, vorn_sim_factory):
    capture = tmp_path / "session.pcapng"
    # Two commands sent before the first answer came: answered in their order.
    write_capture(capture, [(0.0, True, b"ATTACH"), (0.001, False, b"OK\n"), (0.002, True, b"GET role"),
                            (0.0021, True, b"BH_CONN_TYPE"), (0.003, False, b"\x05"), (0.004, False, b"\x01"),
                            (0.2, False, b"<3>REPLAYED 1")])
    sim = vorn_sim_factory(replay=capture, replay_speed=2, verbose=True)
    with vorn.Monitor(sim.path) as mon, vorn.Connection(sim.path) as c:
        role = c.get_role()
        assert (role, type(role)) == (5, int)  # a value without a name
        assert c.bh_connection_type() == 1
        assert c.get_role() == 1  # the capture's one answer is given once; then the simulator's own
        assert mon.wait_event("REPLAYED", 5).name == "REPLAYED"
    assert "the capture holds no answer to GET role: the simulator's own" in sim.log()
