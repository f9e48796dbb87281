# SPDX-License-Identifier: MIT
"""Every daemon method under the simulator's fault knobs.

These wait in real time (the library's 10 s reply wait, its 5 s of send
tries), so each table runs its calls side by side, one connection each.
"""

from __future__ import annotations

import errno
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import vorn
from conftest import AGENT1_BH, AGENT2_AL_MAC, CLIENT, CONTROLLER_WL1, client_socket_files, fill_queue

DUMP = "/tmp/vorn-py-fault.txt"

# name: (call, exception with no answer, exception with the socket busy)
CASES = {
    "request": (lambda c: c.request("ECHO x"), vorn.NoAnswer, vorn.Error),
    "attach": (lambda c: c.attach(), vorn.NoAnswer, vorn.Refused),
    "detach": (lambda c: c.detach(), vorn.NoAnswer, vorn.Refused),
    "set_enrollee_bh_info": (lambda c: c.set_enrollee_bh_info("eth0", 1), vorn.Refused, vorn.Refused),
    "set_bss_role": (lambda c: c.set_bss_role("02:76:6e:10:00:01", 1), vorn.Refused, vorn.Refused),
    "trigger_map_wps": (lambda c: c.trigger_map_wps("wl0"), vorn.Refused, vorn.Refused),
    "trigger_bh_steer": (lambda c: c.trigger_bh_steer(AGENT2_AL_MAC, AGENT1_BH), vorn.Refused, vorn.Refused),
    "select_best_ap": (lambda c: c.select_best_ap(), vorn.NoAnswer, vorn.Error),
    "set_rssi_thresh": (lambda c: c.set_rssi_thresh(-70), vorn.NoAnswer, vorn.Error),
    "set_chutil_thresh": (lambda c: c.set_chutil_thresh(1, 2, 3), vorn.NoAnswer, vorn.Error),
    "mandate_steer": (lambda c: c.mandate_steer(CLIENT, CONTROLLER_WL1), vorn.NoAnswer, vorn.Error),
    "bh_steer": (lambda c: c.bh_steer(AGENT2_AL_MAC, AGENT1_BH), vorn.NoAnswer, vorn.Error),
    "set_steer": (lambda c: c.set_steer(1), vorn.NoAnswer, vorn.Error),
    "config_renew": (lambda c: c.config_renew(), vorn.NoAnswer, vorn.Error),
    "set_renew": (lambda c: c.set_renew(), vorn.NoAnswer, vorn.Error),
    "set_dhcp_ctl": (lambda c: c.set_dhcp_ctl(), vorn.NoAnswer, vorn.Error),
    "read_bh_config": (lambda c: c.read_bh_config(), vorn.NoAnswer, vorn.Error),
    "force_ch_switch": (lambda c: c.force_ch_switch("self", "5g", 40, 128), vorn.NoAnswer, vorn.Error),
    "set_txpower_percentage": (lambda c: c.set_txpower_percentage("self", "2g", 50), vorn.NoAnswer, vorn.Error),
    "user_preferred_channel": (lambda c: c.user_preferred_channel(36), vorn.NoAnswer, vorn.Error),
    "off_ch_scan_req": (lambda c: c.off_ch_scan_req(["wl1"]), vorn.NoAnswer, vorn.Error),
    "off_ch_scan_req_noise": (lambda c: c.off_ch_scan_req_noise(["wl1"]), vorn.NoAnswer, vorn.Error),
    "off_ch_scan_result": (lambda c: c.off_ch_scan_result("wl1"), vorn.NoAnswer, vorn.Error),
    "tx_higher_layer_data": (lambda c: c.tx_higher_layer_data("a", "b", b"data"), vorn.NoAnswer, vorn.Error),
    # Report triggers, the priorities and the client database fold no answer into -1.
    "trigger_de_dump": (lambda c: c.trigger_de_dump("x"), vorn.Error, vorn.Error),
    "trigger_ch_scan": (lambda c: c.trigger_ch_scan("x"), vorn.Error, vorn.Error),
    "trigger_ch_plan_r2": (lambda c: c.trigger_ch_plan_r2("x"), vorn.Error, vorn.Error),
    "set_bh_priority": (lambda c: c.set_bh_priority(1, 2), vorn.Error, vorn.Error),
    "client_db": (lambda c: c.client_db(), vorn.Error, vorn.Error),
    "get_role": (lambda c: c.get_role(), vorn.NoAnswer, vorn.Error),
    "get_conn_status": (lambda c: c.get_conn_status(), vorn.NoAnswer, vorn.Error),
    "bh_connection_status": (lambda c: c.bh_connection_status(), vorn.NoAnswer, vorn.Error),
    "bh_connection_type": (lambda c: c.bh_connection_type(), vorn.NoAnswer, vorn.Error),
    "get_bh_ap": (lambda c: c.get_bh_ap(), vorn.NoAnswer, vorn.Error),
    "get_fh_ap": (lambda c: c.get_fh_ap(), vorn.NoAnswer, vorn.Error),
    "get_topology": (lambda c: c.get_topology(DUMP), vorn.NoAnswer, vorn.Error),
    "get_de_dump": (lambda c: c.get_de_dump(DUMP), vorn.NoAnswer, vorn.Error),
    "get_ch_score_dump": (lambda c: c.get_ch_score_dump(DUMP), vorn.NoAnswer, vorn.Error),
    "get_ch_scan_dump": (lambda c: c.get_ch_scan_dump(DUMP), vorn.NoAnswer, vorn.Error),
}


def outcomes(path: str) -> dict:
    """name: the exception each case raised (or its result), the calls side by side."""
    def one(call):
        with vorn.Connection(path) as c:
            try:
                return call(c)
            except vorn.Error as e:
                return e

    with ThreadPoolExecutor(len(CASES)) as pool:
        futures = {name: pool.submit(one, call) for name, (call, _, _) in CASES.items()}
        return {name: f.result() for name, f in futures.items()}


@pytest.mark.vorn_sim(no_answer=True)
def test_no_answer(vorn_sim):
    got = outcomes(vorn_sim.path)
    assert {n: type(e) for n, e in got.items()} == {n: case[1] for n, case in CASES.items()}
    assert {n: e.result for n, e in got.items()} == {
        n: -2 if case[1] is vorn.NoAnswer else -1 for n, case in CASES.items()}


def test_busy_socket(vorn_sim_factory):
    sim = vorn_sim_factory(stall_ms=-1)
    queue = fill_queue(sim.path)
    start = time.monotonic()
    got = outcomes(sim.path)
    assert time.monotonic() - start >= 4.5
    queue.close()
    assert {n: type(e) for n, e in got.items()} == {n: case[2] for n, case in CASES.items()}
    assert {(e.result, e.errno) for e in got.values()} == {(-1, errno.EAGAIN)}


@pytest.mark.vorn_sim(delay_ms=300)
def test_late_answers_within_the_wait_are_taken(vorn_sim, conn):
    start = time.monotonic()
    assert conn.get_role() == 1
    assert time.monotonic() - start >= 0.3
    vorn_sim.set("drop_nth", 1)
    with pytest.raises(vorn.NoAnswer):
        conn.get_role()
    assert conn.get_conn_status() == (1, 3)


def test_a_detach_without_answer_does_not_hide_the_exception_that_ended_the_block(vorn_sim):
    before = client_socket_files()
    with pytest.raises(RuntimeError):
        with vorn.Monitor(vorn_sim.path):
            vorn_sim.set("no_answer", True)
            raise RuntimeError("the test's own failure")
    assert client_socket_files() == before
