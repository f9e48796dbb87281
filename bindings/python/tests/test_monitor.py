# SPDX-License-Identifier: MIT
"""vorn.Monitor: events that came before the wait, during it, and never."""

from __future__ import annotations

import asyncio
import os
import resource
import select
import threading
import time

import pytest

import vorn
from conftest import client_socket_files, commands


@pytest.fixture
def mon(vorn_sim):
    with vorn.Monitor(vorn_sim.path) as m:
        yield m


def test_event_that_came_before_the_wait(conn, mon):
    conn.config_renew()
    conn.request("ECHO sync")  # the event is sent before this answer
    start = time.monotonic()
    event = mon.wait_event("CONFIG-RENEW", 5)
    assert time.monotonic() - start < 1
    assert (event.level, event.name, event.fields, event.raw) == (3, "CONFIG-RENEW", ["controller"],
                                                                  "<3>CONFIG-RENEW controller")


@pytest.mark.vorn_sim(scan_ms=400)
def test_event_that_comes_during_the_wait(conn, mon):
    conn.trigger_ch_scan("wl1")
    start = time.monotonic()
    event = mon.wait_event(lambda e: e.name == "CH-SCAN-DONE" and e.fields == ["wl1"], 10)
    assert time.monotonic() - start >= 0.3
    assert event.raw == "<3>CH-SCAN-DONE wl1"


def test_event_that_never_comes_keeps_the_ones_passed_over(vorn_sim, mon):
    vorn_sim.set("burst", 3)
    start = time.monotonic()
    with pytest.raises(TimeoutError):
        mon.wait_event("NEVER", 0.3)
    assert time.monotonic() - start >= 0.3
    assert mon.pending()
    second = mon.wait_event(lambda e: e.fields[1].startswith("2/"), 0)
    assert second.name == "BURST"
    rest = [mon.recv(), mon.recv()]
    assert [e.fields[1] for e in rest] == ["1/3", "3/3"]
    assert (mon.recv(), mon.pending()) == (None, False)


@pytest.mark.vorn_sim(burst_on_attach=2)
def test_events_sent_right_after_attach_are_there_on_entry(mon):
    events = [mon.wait_event("BURST", 2), mon.wait_event("BURST", 2)]
    assert [e.fields[1] for e in events] == ["1/2", "2/2"]


def test_fileno_for_select_and_iteration(vorn_sim, mon):
    assert select.select([mon], [], [], 0)[0] == []
    vorn_sim.set("burst", 2)
    assert select.select([mon], [], [], 2)[0] == [mon]
    events = iter(mon)
    assert [next(events).fields[1], next(events).fields[1]] == ["1/2", "2/2"]


def test_fileno_with_asyncio_add_reader(vorn_sim, mon):
    async def first_event() -> vorn.Event:
        loop = asyncio.get_running_loop()
        got: asyncio.Future = loop.create_future()

        def readable() -> None:
            event = mon.recv()
            if event is not None and not got.done():
                got.set_result(event)

        loop.add_reader(mon.fileno(), readable)
        try:
            vorn_sim.set("burst", 1)
            return await asyncio.wait_for(got, 2)
        finally:
            loop.remove_reader(mon.fileno())

    assert asyncio.run(first_event()).name == "BURST"


@pytest.mark.vorn_sim(verbose=True)
def test_exit_detaches_and_closes_also_on_an_exception(vorn_sim):
    before = client_socket_files()
    with pytest.raises(RuntimeError):
        with vorn.Monitor(vorn_sim.path) as m:
            raise RuntimeError("leaving")
    assert commands(vorn_sim) == ["ATTACH", "DETACH"]
    assert client_socket_files() == before
    with pytest.raises(ValueError):
        m.recv()


def test_a_datagram_that_is_not_an_event():
    assert vorn.Event.parse(b"OK\n") == vorn.Event(None, "", [], "OK\n")
    assert vorn.Event.parse(b"<2>NAME") == vorn.Event(2, "NAME", [], "<2>NAME")


def test_events_passed_over_are_held_up_to_the_backlog(vorn_sim, mon):
    # Bursts small enough for the simulator to send whole, each waited for
    # by its last event: the others are passed over, BACKLOG + 7 in all.
    burst = 20
    bursts = (vorn.monitor.BACKLOG + 7 + burst - 2) // (burst - 1)
    for _ in range(bursts):
        vorn_sim.set("burst", burst)
        mon.wait_event(lambda e: e.fields[1] == f"{burst}/{burst}", 5)
    passed = bursts * (burst - 1)
    assert mon.dropped == passed - vorn.monitor.BACKLOG
    held = []
    while (event := mon.recv()) is not None:
        held.append(event)
    assert len(held) == vorn.monitor.BACKLOG
    assert held[0].fields[1] == f"{mon.dropped + 1}/{burst}"  # the oldest went first


@pytest.mark.vorn_sim(burst_every_ms=1, burst_size=200)
def test_the_timeout_is_a_deadline_under_a_flood(vorn_sim, mon):
    # A match that takes its time (0.2 ms an event) reads slower than the
    # simulator sends, so events are always waiting. Should the wait not
    # end, the flood stops after 10 s and the check says so.
    def slow_match(event):
        time.sleep(0.0002)
        return False

    calm = threading.Timer(10, lambda: vorn_sim.set("burst_every_ms", 0))
    calm.start()
    try:
        start = time.monotonic()
        with pytest.raises(TimeoutError):
            mon.wait_event(slow_match, 1.5)
        waited = time.monotonic() - start
    finally:
        calm.cancel()
        calm.join()
    assert 1.5 <= waited < 4, waited
    assert mon.dropped > 0


@pytest.fixture
def high_descriptors():
    """Descriptors 0 to 1100 taken, so that what opens next is above select()'s 1024."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 1200:
        pytest.skip(f"at most {hard} descriptors")
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, 1200), hard))
    taken = []
    try:
        while not taken or taken[-1] < 1100:
            taken.append(os.open("/dev/null", os.O_RDONLY))
        yield
    finally:
        for fd in taken:
            os.close(fd)
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


@pytest.mark.vorn_sim(scan_ms=200)
def test_the_waits_take_descriptors_above_1024(vorn_sim, high_descriptors):
    with vorn.Connection(vorn_sim.path) as conn, vorn.Monitor(vorn_sim.path) as mon:
        assert mon.fileno() > 1024
        conn.config_renew()  # a status command: a wait on its event-loop handle's descriptor
        assert conn._async.fileno() > 1024
        conn.trigger_ch_scan("wl1")
        assert mon.wait_event("CH-SCAN-DONE", 5).fields == ["wl1"]  # passes over CONFIG-RENEW
        assert (mon.recv().name, mon.recv()) == ("CONFIG-RENEW", None)
        conn.trigger_ch_scan("wl0")  # its event comes while the iteration waits
        assert next(iter(mon)).raw == "<3>CH-SCAN-DONE wl0"
