# SPDX-License-Identifier: MIT
"""What the exporter's tests against the real components share: a private
directory per case, the simulator's identity, and the exporter's leftovers
after a SIGKILL."""

import glob
import os
import re
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "dataelements"))

import components  # noqa: E402

# The simulated controller's AL MAC: the exporter's <id> in its topics.
SELF = "02:76:6e:00:00:00"
PREFIX = "vorn"
TOPIC = {kind: f"{PREFIX}/{SELF}/{kind}" for kind in ("dataelements", "events", "status")}
STA = "02:c1:1e:00:00:01"
# Fronthaul BSSs of the controller (wl0, wl1, wl2) and of agent1.
FRONTHAUL = ["02:76:6e:10:00:01", "02:76:6e:10:01:01", "02:76:6e:10:02:01", "02:76:6e:11:00:01"]
WAIT_S = 60


class Case(unittest.TestCase):
    """A case with a private directory, removed after its children are ended."""

    needs = ()

    def setUp(self):
        absent = components.missing(*self.needs)
        if absent:
            self.skipTest(absent)
        self.dir = tempfile.mkdtemp(prefix="vorn-exporter-it.")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def started(self, child):
        """child, ended by its pid when the case ends (cleanups run last first)."""
        self.addCleanup(child.stop)
        return child

    def simulator(self, *settings):
        # -v: the simulator's log names the exporter's report paths (see remove_leftovers).
        return self.started(components.Simulator(self.dir, "-v", *settings))

    def exporter(self, sim, *args, name="vorn-exporter", wrap=()):
        return self.started(components.Exporter(self.dir, "--ctrl", sim.socket, "-v", *args, name=name, wrap=wrap))

    def remove_leftovers(self, exporter, sim):
        """What an exporter ended by SIGKILL could not remove: its client
        sockets (/tmp/vorn_ctrl<pid>-<n>) and the private directory of its
        reports, named by the report commands in the simulator's log."""
        for path in glob.glob(f"/tmp/vorn_ctrl{exporter.pid}-*"):
            os.unlink(path)
        for path in set(re.findall(r"(?:dump_topology_v1 1|get_de_dump) (\S+)", sim.log())):
            private = os.path.dirname(path)
            # Never /tmp itself, whatever the log says.
            if os.path.dirname(private) == "/tmp":
                shutil.rmtree(private, ignore_errors=True)

    def steer(self, sim, sta, bssid):
        sim.vornctl("steer", sta, bssid)


# What -v says (on standard error) of the exporter's collections and of its broker.
COLLECTION = re.compile(r"vorn-exporter: collection \d+ ")


def collections(exporter):
    """How many collections the exporter has made so far."""
    return sum(bool(COLLECTION.match(line)) for line in exporter.log().splitlines())


def broker_connected(exporter, port):
    """Whether the exporter's last word on the broker at port is that it connected."""
    said = [line for line in exporter.log().splitlines() if line.startswith(f"vorn-exporter: broker 127.0.0.1:{port}: ")]
    return bool(said) and said[-1].endswith(": connected")
