# SPDX-License-Identifier: MIT
"""vorn.aio against vornd-sim: every coroutine, refusals, time-outs, cancelling,
many calls at once, events during calls and a simulator restart."""

from __future__ import annotations

import asyncio
import time

import pytest

import vorn
from vorn import aio
from conftest import (AGENT1_BH, AGENT2_AL_MAC, CLIENT, CONTROLLER_WL1, MAC_ARGUMENTS, NOT_MACS, STEERED,
                      client_socket_files, command_words, commands, with_mac)

pytestmark = pytest.mark.asyncio


def records(n):
    return lambda v: len(v) == n and all(len(r) == 26 for r in v)


def interfaces(v):
    return len(v) == 900 and v[0] >= 1


def report(head):
    return lambda v: v.startswith(head + "\n")


# name: (arguments, the value, or a test of it); every coroutine of vorn.aio.Connection.
# DUMP stands for a dump path of the test's own.
DUMP = object()
CALLS = {
    "set_enrollee_bh_info": (("eth0", 0x2A), None),
    "set_bss_role": (("02:76:6e:10:00:01", 3), None),
    "trigger_map_wps": (("wl0",), None),
    "trigger_bh_steer": ((AGENT2_AL_MAC, AGENT1_BH), None),
    "select_best_ap": None,  # refused by a controller: in REFUSALS
    "set_rssi_thresh": ((-70,), None),
    "set_chutil_thresh": ((60, "70", 75), None),
    "mandate_steer": ((STEERED, CONTROLLER_WL1), None),
    "bh_steer": ((AGENT2_AL_MAC, AGENT1_BH), None),
    "set_steer": ((1,), None),
    "config_renew": ((), None),
    "set_renew": ((), None),
    "set_dhcp_ctl": ((), None),
    "read_bh_config": ((), None),
    "force_ch_switch": (("controller", "5g", 40, 128), None),
    "set_txpower_percentage": (("self", "2g", 55), None),
    "user_preferred_channel": ((44,), None),
    "trigger_de_dump": (("all",), None),
    "trigger_ch_scan": (("wl1",), 16),
    "trigger_ch_plan_r2": (("wl1",), 16),
    "set_bh_priority": ((3, 2, 1), None),
    "bh_reset_default": ((), None),
    "trigger_onboarding": (("1",), None),
    "get_role": ((), 1),
    "get_conn_status": ((), (1, 3)),
    "bh_connection_status": ((), 2),
    "bh_connection_type": ((), 0),
    "client_db": ((), records(6)),
    "get_bh_ap": ((), interfaces),
    "get_fh_ap": ((), interfaces),
    "fh_interfaces": ((), lambda v: [i.ifname for i in v] == ["wl0", "wl1", "wl2"]),
    "bh_interfaces": ((), lambda v: "wl1.1" in [i.ifname for i in v]),  # wl0 too: set_bss_role 3
    "topology": ((DUMP,), lambda v: (v.own, len(v.devices)) == ("controller", 4)),
    "get_topology": ((DUMP,), report("topology v1")),
    "get_de_dump": ((DUMP,), report("de dump v1")),
    "get_ch_score_dump": ((DUMP,), report("channel plan scores v1")),
    "get_ch_scan_dump": ((DUMP,), report("channel scan stats v1")),
    "off_ch_scan_req": ((["wl1", 36],), None),
    "off_ch_scan_req_noise": ((("wl0",),), None),
    "off_ch_scan_result": (("wl1",), 3),  # polls: two waiting answers, then the results
    "tx_higher_layer_data": (("02:76:6e:00:01:00", 1, b"\0\x01binary"), None),
}

# name: (arguments, the daemon's reason: all of it for a status command, else as much as the
# command's reply capacity holds)
REFUSALS = {
    "select_best_ap": ((), "the controller has no backhaul"),
    "set_rssi_thresh": ((5,), "rssith: 5 is not a value from -128 to 0"),
    "set_bss_role": (("02:00:00:00:00:99", 1), "unknown BSS"),
    "trigger_map_wps": (("nosuch",), "unknown int"),
    "set_chutil_thresh": ((1, 2, 300), "CH_Utilth: the 6g threshold 300 is not a percentage from 0 to 100"),
    "user_preferred_channel": (("x",), "user_preferred_channel expects a channel"),
    "off_ch_scan_result": (("wl1",), "no scan requested"),
    "get_topology": (("/proc/nonexistent/d",), None),  # the daemon cannot write it
}


def arguments(args, path):
    return tuple(path if a is DUMP else a for a in args)


def coroutine_names():
    return {n for n, v in vars(aio.Connection).items()
            if asyncio.iscoroutinefunction(v) and not n.startswith("_")} - {"request"}


async def test_every_coroutine_gives_its_value(vorn_sim, short_path, kelbctrl):
    assert set(CALLS) == coroutine_names()
    async with aio.Connection(vorn_sim.path) as c:
        for name, case in CALLS.items():
            if case is None:
                continue
            args, expected = case
            r = await getattr(c, name)(*arguments(args, short_path))
            assert (r.result >= 0, r.refused, r.errno) == (True, False, 0), name
            assert expected(r.value) if callable(expected) else r.value == expected, (name, r.value)
    assert kelbctrl() == ["ux0 map reset_default", "ux0 wps_pbc"]


async def test_values_are_the_blocking_methods(vorn_sim):
    queries = ("get_role", "get_conn_status", "bh_connection_status", "bh_connection_type", "client_db",
               "get_bh_ap", "get_fh_ap", "fh_interfaces", "bh_interfaces")
    with vorn.Connection(vorn_sim.path) as blocking:
        async with aio.Connection(vorn_sim.path) as c:
            for name in queries:
                # repr: the enums' too
                assert repr((await getattr(c, name)()).value) == repr(getattr(blocking, name)()), name


async def test_refusals_raise_with_the_daemons_reason(vorn_sim):
    async with aio.Connection(vorn_sim.path) as c:
        for name, (args, reason) in REFUSALS.items():
            with pytest.raises(vorn.Refused) as info:
                await getattr(c, name)(*args)
            assert info.value.call.lower() == f"vorn_interface_{name}".lower()
            assert info.value.answer.startswith(b"FAIL "), name
            if reason is not None:
                assert info.value.reason == reason, name
        # A raw request gives the refusal instead of raising it.
        r = await c.request("SIM nosuch 1")
        assert (r.refused, r.value) == (True, b"FAIL unknown setting nosuch\n")


async def test_a_refused_acknowledged_command_is_the_answer_not_ok(vorn_sim):
    async with aio.Connection(vorn_sim.path) as c:
        with pytest.raises(vorn.Refused) as info:
            await c.set_enrollee_bh_info("eth0 extra", 1)
        assert info.value.result == -1 and info.value.answer.startswith(b"FAIL")


@pytest.mark.vorn_sim(no_answer=True)
async def test_no_answer_is_a_time_out_of_every_daemon_command(vorn_sim, short_path):
    daemon_calls = {n: case for n, case in CALLS.items()
                    if case is not None and n not in ("bh_reset_default", "trigger_onboarding")}
    daemon_calls["select_best_ap"] = ((), None)
    async with aio.Connection(vorn_sim.path, reply_timeout=0.2) as c:
        start = time.monotonic()
        got = await asyncio.gather(*(getattr(c, n)(*arguments(case[0], short_path)) for n, case in
                                     daemon_calls.items()), return_exceptions=True)
        assert time.monotonic() - start >= 0.2
    assert {n: type(e) for n, e in zip(daemon_calls, got)} == {n: vorn.NoAnswer for n in daemon_calls}


@pytest.mark.vorn_sim(delay_ms=300, verbose=True)
async def test_a_cancelled_task_cancels_the_call_and_its_late_answer_reaches_no_other(vorn_sim):
    async with aio.Connection(vorn_sim.path) as c:
        task = asyncio.ensure_future(c.request("ECHO cancelled"))
        while "ECHO cancelled" not in commands(vorn_sim):  # in flight: the daemon has it
            await asyncio.sleep(0.01)
        task.cancel()
        with pytest.raises(asyncio.CancelledError):
            await task
        assert c._handle_open()._calls == {}, "the library's call is still open"
        assert (await c.request("ECHO next")).value == b"next"


async def test_closing_ends_the_open_calls(vorn_sim):
    vorn_sim.set("no_answer", True)
    c = aio.Connection(vorn_sim.path)
    c.open()
    task = asyncio.ensure_future(c.get_role())
    while not c._handle_open()._calls:  # queued
        await asyncio.sleep(0)
    c.close()
    with pytest.raises(vorn.Error) as info:
        await task
    assert info.value.result == vorn._lib.VORN_CANCELLED
    with pytest.raises(ValueError):
        await c.get_role()


@pytest.mark.vorn_sim(delay_ms=20, burst_every_ms=15, burst_size=3)
async def test_a_hundred_tasks_on_one_connection_with_events_between_the_answers(vorn_sim):
    before = client_socket_files()
    async with aio.Connection(vorn_sim.path) as c:
        events = c.events()
        got = await asyncio.gather(*(c.request(f"ECHO t{i}") for i in range(100)))
        assert [r.value for r in got] == [f"t{i}".encode() for i in range(100)]
        first = await asyncio.wait_for(events.__anext__(), 5)
        assert (first.level, first.name) == (3, "BURST")
        await events.aclose()
        with pytest.raises(StopAsyncIteration):
            await events.__anext__()
    assert client_socket_files() == before


@pytest.mark.vorn_sim(clients=3)
async def test_events_come_while_calls_run(vorn_sim):
    async with aio.Connection(vorn_sim.path) as c, c.events() as events:
        await c.mandate_steer(CLIENT, CONTROLLER_WL1)
        event = await asyncio.wait_for(events.__anext__(), 5)
        assert (event.name, event.fields) == ("CLIENT-STEERED", [CLIENT, "02:76:6e:10:00:01", CONTROLLER_WL1])
        with pytest.raises(ValueError):
            c.events()


async def test_a_simulator_restart_is_noticed_and_bridged(vorn_sim_factory, tmp_path):
    path = str(tmp_path / "vornd.sock")
    sim = vorn_sim_factory(ctrl=path)
    async with aio.Connection(path) as c, c.events() as events:
        await c.config_renew()
        assert (await asyncio.wait_for(events.__anext__(), 5)).name == "CONFIG-RENEW"
        sim.stop()
        assert await asyncio.wait_for(events.__anext__(), 5) == aio.Notice("daemon_gone")
        vorn_sim_factory(ctrl=path)
        assert await asyncio.wait_for(events.__anext__(), 5) == aio.Notice("reattached")
        await c.config_renew()
        assert (await asyncio.wait_for(events.__anext__(), 5)).name == "CONFIG-RENEW"
        assert (await c.get_role()).value == 1


async def test_arguments_are_checked_before_anything_is_queued(vorn_sim):
    async with aio.Connection(vorn_sim.path) as c:
        for exc, call in ((ValueError, lambda: c.set_bss_role("02:76:6e:10:00", 1)),
                          (ValueError, lambda: c.off_ch_scan_req([])),
                          (TypeError, lambda: c.set_rssi_thresh(None)),
                          (TypeError, lambda: c.get_role(1))):
            with pytest.raises(exc):
                await call()
        assert c._handle_open()._calls == {}


@pytest.mark.vorn_sim(verbose=True)
async def test_every_mac_argument_takes_text_or_six_bytes_and_refuses_others_unqueued(vorn_sim):
    async with aio.Connection(vorn_sim.path) as c:
        for name, args, mac in MAC_ARGUMENTS:
            for bad in NOT_MACS:
                with pytest.raises(ValueError):
                    await getattr(c, name)(*with_mac(args, bad))
            assert c._handle_open()._calls == {}
            await getattr(c, name)(*with_mac(args, bytes.fromhex(mac.replace(":", ""))))
    assert [c.split()[1:] for c in commands(vorn_sim)] == [
        command_words(with_mac(args, mac)) for _, args, mac in MAC_ARGUMENTS]


async def test_without_a_path_the_socket_is_vornctls(vorn_sim, monkeypatch):
    monkeypatch.setenv("VORN_CTRL", vorn_sim.path)
    async with aio.Connection() as c:
        assert (c.path, (await c.get_role()).value) == (vorn_sim.path, 1)


async def test_open_failures(tmp_path):
    with pytest.raises(vorn.Error) as info:
        async with aio.Connection(str(tmp_path / "nothing")):
            pass
    assert info.value.call == "vorn_async_open" and info.value.errno is not None


async def holds_within(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() >= deadline:
            return False
        await asyncio.sleep(0.01)
    return True


async def wait_for(condition, seconds=10):
    assert await holds_within(condition, seconds), "the condition never held"


@pytest.mark.vorn_sim(burst_every_ms=1, burst_size=200)
async def test_unread_events_are_bounded_and_the_reader_told_how_many_went(vorn_sim):
    async with aio.Connection(vorn_sim.path) as c, c.events() as events:
        # What reached the iterator, counted where the handle hands it over.
        arrived = []
        handle = c._handle_open()
        deliver = handle._on_event

        def count(kind, text):
            if kind == vorn._lib.VORN_ASYNC_EVENT:
                arrived.append(text)
            deliver(kind, text)

        handle._on_event = count
        await wait_for(lambda: len(arrived) > 3 * aio.BACKLOG)
        # The flood stops; one last event, after which nothing else comes.
        # The daemon drops an event that finds the client's socket full, as
        # the flood's tail may still keep it: the last one is sent again
        # until it arrives (datagrams keep their order, so none of the
        # dropped ones comes later).
        vorn_sim.set("burst_every_ms", 0)
        for _ in range(40):
            vorn_sim.set("burst", 1)
            if await holds_within(lambda: arrived[-1].endswith(b" 1/1"), 0.5):
                break
        assert arrived[-1].endswith(b" 1/1"), "the last event never arrived"
        first = await events.__anext__()
        assert first == aio.Notice("dropped", len(arrived) - aio.BACKLOG)
        held = [await events.__anext__() for _ in range(aio.BACKLOG)]
        assert [e.raw.encode() for e in held] == arrived[-aio.BACKLOG:]
        # Nothing more waits: the next read waits for a new event.
        vorn_sim.set("burst", 1)
        assert (await asyncio.wait_for(events.__anext__(), 5)).fields[1] == "1/1"
