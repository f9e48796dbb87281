# SPDX-License-Identifier: MIT
"""vorn-exporter against vornd-sim: its options and configuration file, the
textfile's content and its atomic replacement, the daemon's loss and return,
and how events make collections."""

import os
import re
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

EXPORTER = os.environ["VORN_EXPORTER"]
VORNCTL = os.environ["VORNCTL"]
VORN_SIM = os.environ["VORN_SIM"]
PROMTOOL = os.environ.get("PROMTOOL", "")
STA = "02:c1:1e:00:00:01"  # on the controller's 2.4 GHz BSS at the start
FROM_BSS = "02:76:6e:10:00:01"
TO_BSS = "02:76:6e:11:01:01"  # agent1's 5 GHz BSS
GONE_WITHIN_S = 10
SAMPLE = re.compile(r'^([a-z_]+)(\{[^}]*\})? (\S+)$')


def wait_until(check, timeout_s, what):
    """check()'s first true value, polled until the time runs out."""
    deadline = time.monotonic() + timeout_s
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout_s} s: {what}")
        time.sleep(0.05)


def samples(text):
    """{(name, labels): value} of a metrics text."""
    out = {}
    for line in text.splitlines():
        if line.startswith("#") or not line:
            continue
        found = SAMPLE.match(line)
        assert found, f"not a sample: {line!r}"
        out[(found.group(1), found.group(2) or "")] = float(found.group(3))
    return out


def read_samples(path):
    try:
        with open(path) as f:
            return samples(f.read())
    except FileNotFoundError:
        return {}


def vornctl(socket, *args):
    done = subprocess.run([VORNCTL, "-p", socket, *args], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise AssertionError(f"vornctl {' '.join(args)}: status {done.returncode}: {done.stderr}")
    return done.stdout


class Simulator:
    """vornd-sim on the socket path, in a directory of the caller's."""

    def __init__(self, socket, *settings):
        self.socket = socket
        self.process = subprocess.Popen([VORN_SIM, "--ctrl", socket, *settings], stdin=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(socket) and self.answers(), 10, "vornd-sim serves")

    def answers(self):
        return subprocess.run([VORNCTL, "-p", self.socket, "role"], capture_output=True, timeout=30).returncode == 0

    def stop(self, signum=signal.SIGTERM):
        if self.process.poll() is None:
            os.kill(self.process.pid, signum)
        self.process.wait(timeout=10)


class Exporter:
    """vorn-exporter with -v; its stderr lines kept as they come."""

    def __init__(self, *args):
        self.process = subprocess.Popen([EXPORTER, "-v", *args], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stderr:
            self.lines.append(line.rstrip("\n"))

    def collections(self):
        """The start times of its collections, in seconds of its monotonic clock."""
        return [float(m.group(1)) for m in (re.match(r"vorn-exporter: collection \d+ \(started at ([0-9.]+) s\)", line)
                                            for line in list(self.lines)) if m]

    def said(self, pattern):
        return [line for line in list(self.lines) if re.search(pattern, line)]

    def stop(self):
        """SIGTERM: a clean exit, 0."""
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
        status = self.process.wait(timeout=10)
        self.reader.join(10)
        self.process.stderr.close()
        return status


class Case(unittest.TestCase):
    """A private directory with a simulator's socket in it."""

    def setUp(self):
        directory = tempfile.TemporaryDirectory(prefix="vorn_exporter_")
        self.addCleanup(directory.cleanup)
        self.dir = directory.name
        self.socket = os.path.join(self.dir, "vornd.sock")
        self.prom = os.path.join(self.dir, "vorn.prom")

    def simulator(self, *settings):
        sim = Simulator(self.socket, "--events-every-ms", "0", *settings)
        self.addCleanup(sim.stop)
        return sim

    def exporter(self, *args):
        exporter = Exporter("--ctrl", self.socket, *args)
        self.addCleanup(exporter.stop)
        return exporter

    def wait_for_file(self, check, what, timeout_s=10):
        return wait_until(lambda: (lambda s: s if s and check(s) else None)(read_samples(self.prom)), timeout_s, what)


class Options(Case):
    def config(self, text):
        path = os.path.join(self.dir, "exporter.conf")
        with open(path, "w") as f:
            f.write(text)
        return path

    def refused(self, *args):
        done = subprocess.run([EXPORTER, *args], capture_output=True, text=True, timeout=10)
        return done.returncode, done.stderr

    def test_each_wrong_option_is_named_with_its_value(self):
        rows = [
            (["--interval", "0"], 'vorn-exporter: --interval: "0" is not a number of seconds 1..86400'),
            (["--interval", "86401"], 'vorn-exporter: --interval: "86401" is not a number of seconds 1..86400'),
            (["--interval=1x"], 'vorn-exporter: --interval: "1x" is not a number of seconds 1..86400'),
            (["--interval", "-5"], 'vorn-exporter: --interval: "-5" is not a number of seconds 1..86400'),
            (["--queue", "0"], 'vorn-exporter: --queue: "0" is not a number of notifications 1..1000000'),
            (["--queue", "1000001"], 'vorn-exporter: --queue: "1000001" is not a number of notifications 1..1000000'),
            (["--mqtt-keepalive", "4"], 'vorn-exporter: --mqtt-keepalive: "4" is not a number of seconds 5..65535'),
            (["--mqtt-keepalive", "65536"],
             'vorn-exporter: --mqtt-keepalive: "65536" is not a number of seconds 5..65535'),
            (["--mqtt", "host:0"], 'vorn-exporter: --mqtt: "host:0" is not HOST or HOST:PORT with a port 1..65535'),
            (["--mqtt", "host:65536"],
             'vorn-exporter: --mqtt: "host:65536" is not HOST or HOST:PORT with a port 1..65535'),
            (["--mqtt", ":1883"], 'vorn-exporter: --mqtt: ":1883" is not HOST or HOST:PORT with a port 1..65535'),
            (["--per-client=maybe"], 'vorn-exporter: --per-client: "maybe" is not on, off, 1, 0, true or false'),
            (["--topic-prefix", "a/#"],
             'vorn-exporter: --topic-prefix: "a/#" is not a topic prefix (not empty, without + or #)'),
            (["--textfile", ""], 'vorn-exporter: --textfile: "" is empty'),
            (["--interval"], "vorn-exporter: --interval needs a value"),
            (["--nonsense"], "vorn-exporter: unknown option --nonsense"),
            (["extra"], "vorn-exporter: unknown option extra"),
            (["--mqtt-password", "secret"], "vorn-exporter: --mqtt-password: a password is never taken here: "
             "put it in a file and name that with mqtt-password-file"),
            (["--mqtt-certfile", "c.pem"], "vorn-exporter: --mqtt-certfile and --mqtt-keyfile go together"),
            (["--mqtt-password-file", "p"], "vorn-exporter: --mqtt-password-file needs --mqtt-username"),
        ]
        for args, message in rows:
            with self.subTest(args=args):
                self.assertEqual(self.refused(*args), (2, message + "\n"))

    def test_the_bounds_themselves_are_taken(self):
        # A wrong value after them is the first refusal: they were taken.
        last = 'vorn-exporter: --per-client: "maybe" is not on, off, 1, 0, true or false\n'
        for bounds in (["--interval", "1", "--queue", "1", "--mqtt-keepalive", "5", "--mqtt", "h:1"],
                       ["--interval", "86400", "--queue", "1000000", "--mqtt-keepalive", "65535", "--mqtt", "[::1]:65535"]):
            with self.subTest(bounds=bounds):
                self.assertEqual(self.refused(*bounds, "--per-client=maybe"), (2, last))
        path = self.config("interval 86400\nqueue 1000000\nmqtt-keepalive 65535\nmqtt h:65535\nper-client perhaps\n")
        self.assertEqual(self.refused("--config", path),
                         (2, f'vorn-exporter: {path}:5: per-client: "perhaps" is not on, off, 1, 0, true or false\n'))

    def test_each_wrong_line_of_the_file_is_named_with_its_line_and_value(self):
        rows = [
            ("# a comment\n\ninterval 0\n", '3: interval: "0" is not a number of seconds 1..86400'),
            ("interval 10\nqueue 1000001\n", '2: queue: "1000001" is not a number of notifications 1..1000000'),
            ("per-client perhaps\n", '1: per-client: "perhaps" is not on, off, 1, 0, true or false'),
            ("mqtt broker:99999\n", '1: mqtt: "broker:99999" is not HOST or HOST:PORT with a port 1..65535'),
            ("interval\n", "1: interval: needs a value"),
            ("colour blue\n", "1: colour: unknown option"),
            ("config other.conf\n", "1: config: not taken in a configuration file"),
            ("password secret\n", "1: password: a password is never taken here: "
             "put it in a file and name that with mqtt-password-file"),
        ]
        for text, message in rows:
            with self.subTest(text=text):
                path = self.config(text)
                self.assertEqual(self.refused("--config", path), (2, f"vorn-exporter: {path}:{message}\n"))
        missing = os.path.join(self.dir, "missing.conf")
        self.assertEqual(self.refused("--config", missing),
                         (2, f"vorn-exporter: {missing}: No such file or directory\n"))

    def test_the_command_line_beats_the_file(self):
        self.simulator()
        from_file = os.path.join(self.dir, "from-file.prom")
        path = self.config(f"textfile {from_file}\nper-client on  # a flag by its value\ninterval 86400\n")
        exporter = self.exporter("--config", path, "--textfile", self.prom, "--per-client=off")
        got = self.wait_for_file(lambda s: ("vorn_clients", "") in s, "the command line's textfile")
        self.assertFalse(os.path.exists(from_file))
        self.assertFalse([k for k in got if k[0].startswith("vorn_client_")], "--per-client=off over the file's on")
        self.assertEqual(exporter.stop(), 0)


class Textfile(Case):
    def test_values_are_the_mesh_and_follow_a_steer(self):
        self.simulator()
        exporter = self.exporter("--textfile", self.prom, "--interval", "86400")
        got = self.wait_for_file(lambda s: ("vorn_clients", "") in s, "a first collection")
        self.assertEqual(got[("vorn_daemon_up", "")], 1)
        self.assertEqual(got[("vorn_devices", "")], 4)
        self.assertEqual(got[("vorn_clients", "")], 6)
        self.assertEqual(got[("vorn_daemon_role", '{role="controller"}')], 1)
        self.assertEqual(got[("vorn_daemon_role", '{role="agent"}')], 0, "the other roles are written as 0")
        self.assertEqual(got[("vorn_events_total", '{event="CLIENT-STEERED"}')], 0)
        self.assertEqual(got[("vorn_mqtt_dropped_total", "")], 0)
        # Every BSS of the topology report, each with its count (0s included).
        topology = vornctl(self.socket, "topology", "--raw")
        bss = {m.group(1): int(m.group(2)) for m in re.finditer(r"bss \S+ bssid=(\S+) .*clients=(\d+)", topology)}
        exported = {re.search(r'bssid="([^"]+)"', k[1]).group(1): v for k, v in got.items() if k[0] == "vorn_bss_clients"}
        self.assertEqual(exported, bss)
        self.assertIn(0, exported.values())
        self.assertNotIn(("vorn_client_signal_dbm", f'{{device="02:76:6e:00:00:00",bssid="{FROM_BSS}",client="{STA}"}}'),
                         got, "no per-client series without --per-client")
        if PROMTOOL:
            with open(self.prom) as f:
                lint = subprocess.run([PROMTOOL, "check", "metrics"], stdin=f, capture_output=True, text=True)
            self.assertEqual((lint.stdout, lint.stderr), ("", ""))
        else:
            self.skipTest("no promtool (Debian's prometheus): the lint is not checked")

        vornctl(self.socket, "steer", STA, TO_BSS)

        def steered(s):
            counts = {re.search(r'bssid="([^"]+)"', k[1]).group(1): v for k, v in s.items() if k[0] == "vorn_bss_clients"}
            return counts.get(TO_BSS) == bss[TO_BSS] + 1 and counts.get(FROM_BSS) == bss[FROM_BSS] - 1
        after = self.wait_for_file(steered, "the steer's counts")
        self.assertEqual(after[("vorn_events_total", '{event="CLIENT-STEERED"}')], 1)
        self.assertEqual(after[("vorn_steering_actions_total", '{kind="client"}')], 1)
        self.assertEqual(after[("vorn_clients", "")], 6)
        self.assertEqual(stat.S_IMODE(os.stat(self.prom).st_mode), 0o644)
        self.assertEqual(exporter.stop(), 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["vorn.prom", "vornd.sock"], "no temporary left")

    def test_a_link_at_the_file_is_replaced_not_followed(self):
        self.simulator()
        victim = os.path.join(self.dir, "victim")
        with open(victim, "w") as f:
            f.write("keep\n")
        os.symlink(victim, self.prom)
        self.exporter("--textfile", self.prom)
        wait_until(lambda: not os.path.islink(self.prom), 10, "the link replaced")
        self.assertIn(("vorn_daemon_up", ""), read_samples(self.prom))
        with open(victim) as f:
            self.assertEqual(f.read(), "keep\n")

    def test_a_directory_it_cannot_write_is_one_line_and_it_goes_on(self):
        self.simulator()
        where = os.path.join(self.dir, "textfiles")
        prom = os.path.join(where, "vorn.prom")
        exporter = self.exporter("--textfile", prom, "--interval", "1")
        said = wait_until(lambda: exporter.said("cannot create"), 10, "the error")
        self.assertEqual(said, [f"vorn-exporter: cannot create a file beside {prom}: No such file or directory"])
        # Said once while it lasts, though every collection fails the same way.
        wait_until(lambda: len(exporter.collections()) >= 3, 10, "collections go on")
        self.assertEqual(len(exporter.said("cannot create")), 1)
        os.mkdir(where)
        wait_until(lambda: ("vorn_clients", "") in read_samples(prom), 10, "written once it can be")
        self.assertEqual(exporter.said(f"{prom} written again"), [f"vorn-exporter: {prom} written again"])
        self.assertEqual(exporter.stop(), 0)
        self.assertEqual(os.listdir(where), ["vorn.prom"])


class DaemonLoss(Case):
    def test_the_daemon_down_is_a_value_and_back_again(self):
        sim = self.simulator()
        exporter = self.exporter("--textfile", self.prom, "--interval", "86400")
        self.wait_for_file(lambda s: s.get(("vorn_daemon_up", "")) == 1, "the daemon up")
        sim.stop(signal.SIGKILL)
        os.unlink(self.socket)  # as a crashed daemon's service manager would before the restart
        gone = self.wait_for_file(lambda s: s.get(("vorn_daemon_up", "")) == 0, "the daemon down", GONE_WITHIN_S)
        self.assertNotIn(("vorn_clients", ""), gone, "no stale mesh while it is gone")
        self.simulator()
        back = self.wait_for_file(lambda s: s.get(("vorn_daemon_up", "")) == 1 and ("vorn_clients", "") in s,
                                  "the daemon back", GONE_WITHIN_S)
        self.assertEqual(back[("vorn_clients", "")], 6)
        self.assertEqual(exporter.stop(), 0)

    def test_no_daemon_at_the_start_is_a_value_too(self):
        exporter = self.exporter("--textfile", self.prom)
        self.wait_for_file(lambda s: s.get(("vorn_daemon_up", "")) == 0, "the daemon down")
        self.simulator()
        self.wait_for_file(lambda s: s.get(("vorn_daemon_up", "")) == 1, "the daemon up", GONE_WITHIN_S)
        self.assertEqual(exporter.stop(), 0)


class Coalescing(Case):
    def test_a_burst_of_mesh_events_is_one_collection_a_second(self):
        self.simulator()
        exporter = self.exporter("--interval", "86400", "--textfile", self.prom)
        wait_until(lambda: exporter.collections(), 10, "the first collection")
        for i in range(12):
            vornctl(self.socket, "raw", f"SIM associate 02:c1:1e:00:01:{i:02x} {TO_BSS}")
        self.wait_for_file(lambda s: s.get(("vorn_clients", "")) == 18, "the associations collected")
        starts = exporter.collections()
        gaps = [b - a for a, b in zip(starts, starts[1:])]
        self.assertTrue(all(g >= 1.0 for g in gaps), f"collections closer than a second: {gaps}")
        self.assertLessEqual(len(starts), 3, f"12 events gave {len(starts)} collections")

    def test_rssi_reports_make_none(self):
        self.simulator()
        exporter = self.exporter("--interval", "86400", "--textfile", self.prom)
        wait_until(lambda: exporter.collections(), 10, "the first collection")
        # Two seconds of RSSI reports, seen by another attached client; the
        # steer after them reaches the exporter behind them on its socket.
        vornctl(self.socket, "raw", "SIM events_every_ms 20")
        vornctl(self.socket, "monitor", "CLIENT-RSSI", "--count", "100")
        vornctl(self.socket, "raw", "SIM events_every_ms 0")
        vornctl(self.socket, "steer", STA, TO_BSS)
        got = self.wait_for_file(lambda s: s.get(("vorn_events_total", '{event="CLIENT-STEERED"}')) == 1, "the steer")
        self.assertGreaterEqual(got[("vorn_events_total", '{event="CLIENT-RSSI"}')], 100)
        self.assertEqual(len(exporter.collections()), 2, "the first and the steer's: none for the RSSI reports")


if __name__ == "__main__":
    unittest.main()
