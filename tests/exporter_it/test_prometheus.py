# SPDX-License-Identifier: MIT
"""vorn-exporter's textfile read by Debian's prometheus-node-exporter and
scraped by Prometheus, asserted with PromQL through Prometheus' HTTP API."""

import os
import subprocess
import unittest

# First: it makes the shared modules importable.
from exporter_it import FRONTHAUL, STA, WAIT_S, Case
import components
from components import NODE_EXPORTER, PROMETHEUS, PROMTOOL, wait_until


class Scraped(Case):
    needs = (NODE_EXPORTER, PROMETHEUS, PROMTOOL)

    def query_equals(self, prometheus, promql, value):
        wait_until(lambda: prometheus.value(promql) == value, WAIT_S, f"{promql} == {value}")

    def test_the_mesh_in_promql(self):
        textfile_dir = os.path.join(self.dir, "textfile")
        os.mkdir(textfile_dir)
        textfile = os.path.join(textfile_dir, "vorn.prom")
        sim = self.simulator()
        self.exporter(sim, "--textfile", textfile, "--interval", "5")
        node = self.started(components.NodeExporter(self.dir, textfile_dir))
        prometheus = self.started(components.Prometheus(self.dir, node.port))

        clients = sim.clients()
        self.query_equals(prometheus, "sum(vorn_bss_clients)", len(clients))
        self.query_equals(prometheus, "vorn_daemon_up", 1)
        # node-exporter read the file without a complaint, and promtool has nothing to say about it.
        self.query_equals(prometheus, "node_textfile_scrape_error", 0)
        with open(textfile, "rb") as f:
            checked = subprocess.run([components.program(PROMTOOL), "check", "metrics"], stdin=f,
                                     capture_output=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, b""))

        # A steer: one client fewer on the BSS it leaves, one more on the one it joins.
        start = next(c["bssid"] for c in clients if c["mac"] == STA)
        target = next(b for b in FRONTHAUL if b != start)
        count = {b: sum(c["bssid"] == b for c in clients) for b in (start, target)}
        self.steer(sim, STA, target)
        self.query_equals(prometheus, f'vorn_bss_clients{{bssid="{start}"}}', count[start] - 1)
        self.query_equals(prometheus, f'vorn_bss_clients{{bssid="{target}"}}', count[target] + 1)
        self.query_equals(prometheus, "sum(vorn_bss_clients)", len(clients))

        # The daemon away is a 0, not a gap; back on the same path, a 1.
        sim.stop()
        self.query_equals(prometheus, "vorn_daemon_up", 0)
        sim.start()
        self.query_equals(prometheus, "vorn_daemon_up", 1)
        self.query_equals(prometheus, "sum(vorn_bss_clients)", len(sim.clients()))


if __name__ == "__main__":
    unittest.main()
