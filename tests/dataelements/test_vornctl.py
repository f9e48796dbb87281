# SPDX-License-Identifier: MIT
"""vornctl dataelements and monitor --format dataelements against vornd-sim:
the documents of the default and of the largest mesh and the notifications of
a steer pass our schema, and their values agree with what vornctl's other
commands show of the same mesh (each client under its BSS, its signal
strength its RSSI in RCPI, its rates in kbit/s). A daemon whose reports lack
members has them named on standard error, one line each.

The programs come from the environment that CTest sets: VORNCTL and VORN_SIM.
"""
import json
import os
import re
import select
import socket
import subprocess
import tempfile
import threading
import unittest

import dataelements

VORNCTL = os.environ["VORNCTL"]
VORN_SIM = os.environ["VORN_SIM"]
NETWORK = "wfa-dataelements:Network"


class Simulator:
    """vornd-sim in a private directory, logging the commands it takes; ended by its pid."""

    def __init__(self, *settings):
        self.process = subprocess.Popen([VORN_SIM, "--ctrl-private", "-v", "--events-every-ms", "0", *settings],
                                        stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        found = re.fullmatch(r"vornd-sim: serving (\S+)\n", self.process.stderr.readline())
        if not found:
            self.process.kill()
            self.process.wait()
            raise AssertionError("vornd-sim printed no address")
        self.socket = found.group(1)
        self.log, self.logged = "", threading.Condition()
        self.reader = threading.Thread(target=self.read_log, daemon=True)
        self.reader.start()

    def read_log(self):
        for line in self.process.stderr:
            with self.logged:
                self.log += line
                self.logged.notify_all()

    def took(self, command):
        """Waits until the simulator took command (a word of its log)."""
        with self.logged:
            took = self.logged.wait_for(lambda: re.search(rf"\b{command}\b", self.log), timeout=30)
        if not took:
            raise AssertionError(f"vornd-sim took no {command}: {self.log}")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.reader.join(10)
        self.process.stderr.close()

    def vornctl(self, *args):
        return subprocess.run([VORNCTL, "-p", self.socket, *args], capture_output=True, text=True, timeout=60)

    def json(self, *args):
        done = self.vornctl("--json", *args)
        if done.returncode != 0:
            raise AssertionError(f"vornctl {' '.join(args)}: {done.returncode}: {done.stderr}")
        return json.loads(done.stdout)


def rcpi(dbm):
    return min(220, max(0, 2 * (dbm + 110)))


def stas_of(doc):
    """Each STA by its MAC: (the BSSID whose list holds it, the device's ID, the STA)."""
    return {s["MACAddress"]: (b["BSSID"], d["ID"], s)
            for d in doc[NETWORK]["DeviceList"] for r in d["RadioList"] for b in r["BSSList"] for s in b["STAList"]}


def without_stamps(value):
    """value with its TimeStamps taken out: two collections differ in them alone."""
    if isinstance(value, dict):
        return {k: without_stamps(v) for k, v in value.items() if k != "TimeStamp"}
    if isinstance(value, list):
        return [without_stamps(v) for v in value]
    return value


def bsses_of(doc):
    return {b["BSSID"]: (r, b) for d in doc[NETWORK]["DeviceList"] for r in d["RadioList"] for b in r["BSSList"]}


class Documents(unittest.TestCase):
    def document(self, sim, *args):
        done = sim.vornctl("dataelements", *args)
        self.assertEqual((done.returncode, done.stderr), (0, ""), "every required member carried")
        self.assertEqual(done.stdout.count("\n"), 1, "one line")
        doc = json.loads(done.stdout)
        self.assertEqual(dataelements.problems(doc, "document"), [])
        return doc

    def agrees_with_the_other_commands(self, sim, doc):
        topology = sim.json("topology")
        controller = next(d for d in topology["devices"] if d["role"] == "controller")
        self.assertEqual(doc[NETWORK]["ID"], controller["al_mac"])
        self.assertEqual(doc[NETWORK]["ControllerID"], controller["al_mac"])
        self.assertEqual([d["ID"] for d in doc[NETWORK]["DeviceList"]], [d["al_mac"] for d in topology["devices"]])
        bsses = bsses_of(doc)
        for device in topology["devices"]:
            for shown in device["bsses"]:
                radio, bss = bsses[shown["bssid"]]
                current = radio["CurrentOperatingClasses"][0]
                self.assertEqual((current["Channel"], current["Class"]), (shown["channel"], shown["opclass"]))
                self.assertEqual((bss["SSID"], bss["FronthaulUse"], bss["BackhaulUse"]),
                                 (shown["ssid"], bool(shown["role"] & 1), bool(shown["role"] & 2)))
                self.assertEqual(bss["NumberOfSTA"], shown["clients"])
        stas = stas_of(doc)
        graph = sim.json("topology", "--format", "netjson", "--clients")["netjson"]
        links = [link for link in graph["links"] if link["properties"]["type"] == "client"]
        self.assertEqual(len(stas), len(links))
        for link in links:
            bssid, device, sta = stas[link["target"]]
            self.assertEqual((bssid, device), (link["properties"]["bssid"], link["source"]))
            self.assertEqual(sta["SignalStrength"], rcpi(link["properties"]["rssi"]))
        clients = sim.json("clients")["clients"]
        self.assertGreater(len(clients), 0)
        for client in clients:
            bssid, _, sta = stas[client["mac"]]
            self.assertEqual(bssid, client["bssid"])
            self.assertEqual(sta["SignalStrength"], rcpi(client["rssi"]))
            self.assertEqual((sta["LastDataDownlinkRate"], sta["LastDataUplinkRate"]),
                             (client["down_mbps"] * 1000, client["up_mbps"] * 1000))
            self.assertEqual((sta["EstMACDataRateDownlink"], sta["EstMACDataRateUplink"]),
                             (client["down_mbps"], client["up_mbps"]))
            self.assertEqual(sta["LastConnectTime"], client["connected_s"])

    def test_the_default_mesh(self):
        sim = Simulator()
        try:
            doc = self.document(sim)
            self.assertEqual(doc[NETWORK]["NumberOfDevices"], 4)
            self.agrees_with_the_other_commands(sim, doc)
            under_json = sim.vornctl("--json", "dataelements")
            self.assertEqual(list(json.loads(under_json.stdout)), [NETWORK], "no envelope under --json either")
        finally:
            sim.stop()

    def test_the_largest_mesh(self):
        sim = Simulator("--agents", "63", "--clients", "1024")
        try:
            doc = self.document(sim)
            self.assertEqual(doc[NETWORK]["NumberOfDevices"], 64)
            self.assertEqual(len(stas_of(doc)), 1024)
            self.agrees_with_the_other_commands(sim, doc)
        finally:
            sim.stop()

    def test_one_device_one_bss_and_what_the_mesh_does_not_have(self):
        sim = Simulator()
        try:
            whole = self.document(sim)
            agent2 = self.document(sim, "--device", "02:76:6e:00:02:00")
            self.assertEqual(agent2[NETWORK]["NumberOfDevices"], 1)
            self.assertEqual(without_stamps(agent2[NETWORK]["DeviceList"]),
                             without_stamps(whole[NETWORK]["DeviceList"][2:3]))
            bss = self.document(sim, "--device", "02:76:6e:00:02:00", "--bss", "02:76:6e:12:02:01")
            [device] = bss[NETWORK]["DeviceList"]
            [radio] = device["RadioList"]
            self.assertEqual([b["BSSID"] for b in radio["BSSList"]], ["02:76:6e:12:02:01"])
            self.assertEqual(stas_of(bss).keys(), {"02:c1:1e:00:00:03"})
            self.assertEqual(without_stamps(self.document(sim, "--bss", "02:76:6e:12:02:01")), without_stamps(bss),
                             "the BSS alone finds its device")
            for args, message in [
                (["--device", "02:76:6e:00:09:00"], "dataelements: unknown device 02:76:6e:00:09:00"),
                (["--device", "02:76:6e:00:02:00", "--bss", "02:76:6e:10:01:01"],
                 "dataelements: unknown BSS 02:76:6e:10:01:01 on device 02:76:6e:00:02:00"),
                (["--bss", "02:76:6e:12:09:01"], "dataelements: unknown BSS 02:76:6e:12:09:01"),
            ]:
                with self.subTest(args=args):
                    done = sim.vornctl("dataelements", *args)
                    self.assertEqual((done.returncode, done.stdout, done.stderr), (1, "", f"vornctl: {message}\n"))
                    failed = json.loads(sim.vornctl("--json", "dataelements", *args).stdout)
                    self.assertEqual((failed["ok"], failed["exit_code"], failed["error"]), (False, 1, message))
            self.assertEqual(sim.vornctl("dataelements", "--device", "agent2").returncode, 2, "an AL MAC only")
        finally:
            sim.stop()


class MissingMembers(unittest.TestCase):
    """A daemon of its own on a socket: it answers the two report commands by
    writing reports that lack members."""

    DE = ("de dump v1\n"
          "device ap al_mac=02:76:6e:00:00:00 profile=3\n"
          "  radio 2g channel=6 utilisation=18 txpower=100 id=02:76:6e:10:00:00 enabled=1 opclass=81\n"
          "    opclass 81 max_txpower_dbm=20 non_operable=12,13\n"
          "    bss wl0 bssid=02:76:6e:10:00:01 ssid=vorn-home enabled=1 role=01 last_change_s=86400 "
          "unicast_bytes_sent=0 unicast_bytes_received=0 clients=1\n"
          "  sta 02:c1:1e:00:00:01 rssi=-40 down_mbps=144 up_mbps=72 bytes_sent=0 bytes_received=0 "
          "bssid=02:76:6e:10:00:01 connected_s=60 packets_sent=0 packets_received=0 errors_sent=0\n")
    TOPOLOGY = "topology v1\ndevice ap al_mac=02:76:6e:00:00:00 role=controller connected=1 backhaul=none\n"

    def serve(self, path, stop):
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
            s.bind(path)
            self.ready.set()
            while not stop.is_set():
                if not select.select([s], [], [], 0.05)[0]:
                    continue
                command, sender = s.recvfrom(4096)
                words = command.decode().split()
                report = {"get_de_dump": self.DE, "dump_topology_v1": self.TOPOLOGY}.get(words[0])
                if report is not None:
                    with open(words[-1], "w", encoding="ascii") as f:
                        f.write(report)
                s.sendto(b"OK\n" if report is not None else b"FAIL unknown command\n", sender)

    def test_each_is_named_on_standard_error_and_the_document_is_still_written(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "daemon.sock")
            self.ready, stop = threading.Event(), threading.Event()
            daemon = threading.Thread(target=self.serve, args=(path, stop))
            daemon.start()
            try:
                self.assertTrue(self.ready.wait(10))
                done = subprocess.run([VORNCTL, "-p", path, "dataelements"], capture_output=True, text=True,
                                      timeout=60)
            finally:
                stop.set()
                daemon.join(10)
        self.assertEqual(done.returncode, 0, done.stderr)
        prefix = "vornctl: dataelements: not in the daemon's reports: "
        self.assertEqual(done.stderr.splitlines(), [
            prefix + "Radio.Noise of radio 02:76:6e:10:00:00",
            prefix + "Radio.CurrentOperatingClasses.TxPower of radio 02:76:6e:10:00:00",
            prefix + "STA.RetransCount of STA 02:c1:1e:00:00:01",
        ])
        doc = json.loads(done.stdout)
        self.assertEqual(sorted(re.sub(r" \(.*", "", p.split(": ")[-1]) for p in dataelements.problems(doc, "document")),
                         ["'Noise' is a required property", "'RetransCount' is a required property",
                          "'TxPower' is a required property"], "what is named is all the schema misses")


class Notifications(unittest.TestCase):
    def watch(self, sim, *args):
        """monitor --format dataelements, once the simulator took its ATTACH."""
        monitor = subprocess.Popen([VORNCTL, "-p", sim.socket, *args], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        sim.took("ATTACH")
        return monitor

    def test_a_steer_is_a_leave_and_a_join_and_nothing_else_is_counted(self):
        sim = Simulator("--steer-events")
        try:
            monitor = self.watch(sim, "monitor", "--format", "dataelements", "--count", "3")
            sta, before, after = "02:c1:1e:00:00:01", "02:76:6e:10:00:01", "02:76:6e:10:01:01"
            self.assertEqual(sim.vornctl("steer", sta, after).returncode, 0)
            self.assertEqual(sim.vornctl("raw", f"SIM connect_fail {sta} {before} 17").returncode, 0)
            out, err = monitor.communicate(timeout=60)
        finally:
            sim.stop()
        self.assertEqual(monitor.returncode, 0, err)
        lines = [json.loads(line) for line in out.splitlines()]
        for line in lines:
            self.assertEqual(dataelements.problems(line, "notification"), [])
        self.assertEqual([next(k for k in n if k != "eventTime") for n in lines],
                         ["wfa-dataelements:DisassociationEvent", "wfa-dataelements:AssociationEvent",
                          "wfa-dataelements:FailedConnectionEvent"])
        left = lines[0]["wfa-dataelements:DisassociationEvent"]["DisassocData"]
        self.assertEqual((left["MACAddress"], left["BSSID"], left["ReasonCode"]), (sta, before, 12))
        joined = lines[1]["wfa-dataelements:AssociationEvent"]["AssocData"]
        self.assertEqual((joined["MACAddress"], joined["BSSID"]), (sta, after))
        failed = lines[2]["wfa-dataelements:FailedConnectionEvent"]["FailedConnectionEventData"]
        self.assertEqual(failed, {"MACAddress": sta, "StatusCode": 17})
        self.assertEqual(err, "attached; waiting for events (Ctrl-C ends)\n"
                              "detached after 3 notifications; 1 event without one skipped\n", "CLIENT-STEERED")

    def test_exec_runs_for_the_events_of_the_notifications_and_json_sums_up(self):
        sim = Simulator("--steer-events")
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "log")
            program = os.path.join(directory, "run")
            with open(program, "w", encoding="ascii") as f:
                f.write(f'#!/bin/sh\necho "$2 $3" >> {log}\n')
            os.chmod(program, 0o700)
            try:
                monitor = self.watch(sim, "--json", "monitor", "--format", "dataelements", "--count", "2",
                                     "--exec", program)
                self.assertEqual(sim.vornctl("steer", "02:c1:1e:00:00:01", "02:76:6e:10:01:01").returncode, 0)
                out, err = monitor.communicate(timeout=60)
            finally:
                sim.stop()
            with open(log, encoding="ascii") as f:
                ran = f.read().splitlines()
        self.assertEqual(monitor.returncode, 0, err)
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(lines), 3, out)
        self.assertEqual(ran, ["STA-DISASSOCIATED 02:c1:1e:00:00:01", "STA-ASSOCIATED 02:c1:1e:00:00:01"])
        summary = lines[-1]
        self.assertEqual((summary["notifications"], summary["skipped"], summary["exec_runs"]), (2, 1, 2))


if __name__ == "__main__":
    unittest.main()
