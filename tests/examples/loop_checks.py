# SPDX-License-Identifier: MIT
"""The loop examples' own checks. A run against vornd-sim through a relay
that gives one call a wrong answer must exit 1 and name that call alone; a
run whose steering event comes after every result must wait for it.

    loop_checks.py VORND_SIM EXAMPLE
"""
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

STALL_MS = "200"
# The calls of examples/loop_scenario.c with a stall, each a result line.
RESULTS = 7
STEERED = b"<3>CLIENT-STEERED "
WRONG = b"FAIL wrong on purpose\n"


class Relay:
    """A daemon socket of its own in front of the simulator's: each client
    gets a socket to the simulator, and what comes back is passed on, but
    for the answer to rewrite (to the nth command beginning with a word) and
    the steering events while they are held."""

    def __init__(self, daemon, directory, rewrite=None, hold_steered=False):
        self.daemon = daemon
        self.directory = directory
        self.path = os.path.join(directory, "vornd.sock")
        self.front = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.front.bind(self.path)
        self.rewrite = rewrite  # (word, nth, answer)
        self.seen = 0
        self.hold_steered = hold_steered
        self.held = []
        self.upstream = {}  # client address -> its socket to the simulator
        self.client_of = {}  # and back
        self.rewrite_next = set()  # upstream sockets whose next answer is rewritten
        self.wake_me, self.wake = socket.socketpair()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def release(self):
        """The held steering events go, and those that follow are not held."""
        self.wake.send(b"r")

    def stop(self):
        self.wake.send(b"s")
        self.thread.join(10)
        for s in [self.front, self.wake, self.wake_me, *self.upstream.values()]:
            s.close()
        for name in os.listdir(self.directory):  # the next relay binds the same names
            os.unlink(os.path.join(self.directory, name))

    def run(self):
        while True:
            ready, _, _ = select.select([self.front, self.wake_me, *self.upstream.values()], [], [])
            for s in ready:
                if s is self.wake_me:
                    if self.wake_me.recv(1) == b"s":
                        return
                    self.hold_steered = False
                    for event, client in self.held:
                        self.front.sendto(event, client)
                elif s is self.front:
                    self.from_client(*self.front.recvfrom(65536))
                else:
                    self.from_daemon(s, s.recv(65536))

    def from_client(self, data, client):
        up = self.upstream.get(client)
        if up is None:
            up = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            up.bind(os.path.join(self.directory, f"up{len(self.upstream)}"))
            up.connect(self.daemon)
            self.upstream[client] = up
            self.client_of[up] = client
        if self.rewrite and (data + b" ").startswith(self.rewrite[0] + b" "):
            self.seen += 1
            if self.seen == self.rewrite[1]:
                self.rewrite_next.add(up)
        up.send(data)

    def from_daemon(self, up, data):
        client = self.client_of[up]
        if data.startswith(b"<"):
            if self.hold_steered and data.startswith(STEERED):
                self.held.append((data, client))
                return
        elif up in self.rewrite_next:
            self.rewrite_next.discard(up)
            data = self.rewrite[2]
        self.front.sendto(data, client)


class Simulator:
    """vornd-sim on a private socket; its scan results come at the first poll, which saves a run its pauses."""
    def __init__(self, program):
        self.process = subprocess.Popen([program, "--ctrl-private", "--events-every-ms", "0",
                                         "--waiting-polls", "0"],
                                        stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        banner = self.process.stderr.readline()
        found = re.fullmatch(rb"vornd-sim: serving (\S+)\n", banner)
        if not found:
            self.stop()
            raise AssertionError(f"vornd-sim printed no address: {banner!r}")
        self.socket = found.group(1).decode()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.process.stderr.close()


class LoopExample(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="vorn_loop_checks.")
        self.sim = Simulator(SIM)

    def tearDown(self):
        self.sim.stop()
        shutil.rmtree(self.directory)

    def run_example(self, relay, on_line=lambda lines: None):
        """(exit status, output lines) of one run through relay."""
        example = subprocess.Popen([EXAMPLE, relay.path, STALL_MS], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, text=True)
        lines = []
        try:
            for line in example.stdout:
                lines.append(line.rstrip("\n"))
                on_line(lines)
            return example.wait(30), lines
        finally:
            example.kill()
            example.wait()
            example.stdout.close()
            relay.stop()

    def test_a_wrong_answer_fails_the_run_and_names_its_call(self):
        cases = [("steer", b"MANDATE_STEER", 1, WRONG),
                 ("client database", b"get_client_DB", 1, WRONG),
                 ("scan request", b"off_ch_scan_req", 1, WRONG),
                 ("scan result poll", b"off_ch_scan_result", 1, WRONG),
                 ("stall", b"SIM", 1, WRONG),
                 ("role, behind the stall", b"GET", 1, b"\x02"),  # an agent's role
                 ("client database, behind the stall", b"get_client_DB", 2, WRONG)]
        for what, word, nth, answer in cases:
            with self.subTest(what):
                status, lines = self.run_example(Relay(self.sim.socket, self.directory, (word, nth, answer)))
                wrong = [line.split(": result")[0] for line in lines if line.endswith("(not the expected result)")]
                self.assertEqual((status, wrong), (1, [what]), "\n".join(lines))

    def test_the_run_waits_for_the_steering_event(self):
        relay = Relay(self.sim.socket, self.directory, hold_steered=True)

        def release_after_the_results(lines):
            if sum(": result " in line for line in lines) == RESULTS:
                relay.release()

        status, lines = self.run_example(relay, release_after_the_results)
        self.assertEqual(status, 0, "\n".join(lines))
        steered = [i for i, line in enumerate(lines) if line.startswith("event: " + STEERED.decode())]
        last_result = max(i for i, line in enumerate(lines) if ": result " in line)
        self.assertTrue(steered and steered[0] > last_result, "\n".join(lines))


if __name__ == "__main__":
    SIM, EXAMPLE = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
