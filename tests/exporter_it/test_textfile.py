# SPDX-License-Identifier: MIT
"""A textfile directory that is full, then read-only: one clear line each on
the exporter's standard error, no temporary left, and the exporter keeps
running and writes the file again once there is room.

The directory is a small tmpfs of the exporter's own, mounted in a private
mount namespace that `unshare` makes (a user namespace too, so that no
privilege is needed): a file system that is really full and really
read-only, which the test reaches from outside through /proc/<pid>/root and
changes with nsenter. It goes away with the exporter."""

import errno
import os
import re
import shutil
import subprocess
import unittest

# First: it makes the shared modules importable.
from exporter_it import FRONTHAUL, STA, WAIT_S, Case, collections
import components
from components import wait_until

TMPFS_SIZE = "64k"
MOUNT = 'mount -t tmpfs -o size=' + TMPFS_SIZE + ' vorn-textfile "$0" && exec "$@"'


def namespaces_usable():
    if not (shutil.which("unshare") and shutil.which("nsenter")):
        return False
    return subprocess.run(["unshare", "-rm", "true"], capture_output=True, timeout=30).returncode == 0


class FullDirectory(Case):
    def setUp(self):
        super().setUp()
        if not namespaces_usable():
            self.skipTest("unshare -rm is refused here: no private mount namespace for a small tmpfs")

    def errors(self, exporter):
        """The exporter's lines about the textfile (or its temporary) that end in an error's text."""
        said = re.compile(r"vorn-exporter: .*" + re.escape(self.textfile) + r"\S*: .+")
        return [line for line in exporter.log().splitlines() if said.fullmatch(line)]

    def in_namespace(self, exporter, *command):
        subprocess.run(["nsenter", "-t", str(exporter.pid), "-U", "-m", "--preserve-credentials", *command],
                       check=True, capture_output=True, timeout=30)

    def test_full_then_read_only_then_room_again(self):
        directory = os.path.join(self.dir, "textfile")
        os.mkdir(directory)
        self.textfile = os.path.join(directory, "vorn.prom")
        sim = self.simulator()
        exporter = self.exporter(sim, "--textfile", self.textfile, "--interval", "1",
                                 wrap=("unshare", "-rm", "sh", "-c", MOUNT, directory))
        seen = f"/proc/{exporter.pid}/root{directory}"
        wait_until(lambda: components.textfile_value(f"{seen}/vorn.prom", "vorn_daemon_up") == 1, WAIT_S,
                   "the textfile in the exporter's tmpfs")
        self.assertFalse(os.path.exists(self.textfile), "the tmpfs is the exporter's alone")

        # Full: the filler takes every block the file does not.
        filler = os.open(f"{seen}/filler", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        try:
            while True:
                os.write(filler, b"\0" * 4096)
        except OSError as e:
            self.assertEqual(e.errno, errno.ENOSPC)
        finally:
            os.close(filler)
        full = wait_until(lambda: [l for l in self.errors(exporter) if os.strerror(errno.ENOSPC) in l], WAIT_S,
                          "the exporter says the directory is full")
        exporter.check_running("vorn-exporter with a full textfile directory")
        # Collections go on (one a second) and steers make more: the error is said once.
        done = collections(exporter)
        target = FRONTHAUL[3]
        on_target = sum(c["bssid"] == target for c in sim.clients())
        self.steer(sim, STA, target)
        wait_until(lambda: collections(exporter) >= done + 3, WAIT_S, "three more collections")
        self.assertEqual(self.errors(exporter), full)
        self.assertEqual(sorted(os.listdir(seen)), ["filler", "vorn.prom"], "no temporary is left")

        # Read-only: another error, said once more.
        self.in_namespace(exporter, "mount", "-o", "remount,ro", directory)
        wait_until(lambda: any(os.strerror(errno.EROFS) in l for l in self.errors(exporter)), WAIT_S,
                   "the exporter says the directory is read-only")
        self.assertEqual(len(self.errors(exporter)), 2)

        # Room again: the file is written anew, with the steer in it.
        self.in_namespace(exporter, "mount", "-o", "remount,rw", directory)
        os.unlink(f"{seen}/filler")
        wait_until(lambda: components.textfile_value(f"{seen}/vorn.prom", "vorn_bss_clients",
                                                     bssid=target) == on_target + 1, WAIT_S,
                   "the textfile written again, with the steer")
        exporter.check_running("vorn-exporter")
        self.assertEqual(len(self.errors(exporter)), 2)


if __name__ == "__main__":
    unittest.main()
