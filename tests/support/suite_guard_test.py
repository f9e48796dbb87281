# SPDX-License-Identifier: MIT
"""The suite's guard (suite_guard.py) on runs of its own, this process as
their ctest: a clean run passes; a canary emptied or changed, and a process
left behind in the tree, fail it, and the process is ended."""
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

GUARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "suite_guard.py")


def guard(*args):
    done = subprocess.run([sys.executable, GUARD, *args], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout


def gone(pid, timeout_s=10):
    deadline = time.monotonic() + timeout_s
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return True
        time.sleep(0.05)
    return not os.path.exists(f"/proc/{pid}")


class SuiteGuard(unittest.TestCase):
    def setUp(self):
        tree = tempfile.TemporaryDirectory(prefix="vorn_guard_tree.")
        self.addCleanup(tree.cleanup)
        self.tree = tree.name

    def place(self):
        """A run's state file and its canary."""
        state = os.path.join(self.tree, f"state{len(os.listdir(self.tree))}.json")
        status, said = guard("place", state)
        self.assertEqual(status, 0, said)
        with open(state) as f:
            return state, json.load(f)["canary"]

    def check(self, state, canary):
        status, said = guard("check", state, self.tree)
        self.assertFalse(os.path.exists(canary), "the check removes the canary")
        return status, said

    def test_a_clean_run_passes(self):
        self.assertEqual(self.check(*self.place()), (0, "the run left nothing behind\n"))

    def test_a_touched_canary_fails_the_run(self):
        cases = [("emptied", lambda c: os.unlink(os.path.join(c, "keep")), "removed or emptied"),
                 ("changed", lambda c: open(os.path.join(c, "keep"), "a").write("x"), "was changed"),
                 ("added to", lambda c: open(os.path.join(c, "more"), "w").close(), "holds")]
        for what, touch, said in cases:
            with self.subTest(what):
                state, canary = self.place()
                touch(canary)
                status, output = self.check(state, canary)
                self.assertEqual(status, 1, output)
                self.assertIn(said, output)

    def test_a_process_left_behind_fails_the_run_and_is_ended(self):
        state, canary = self.place()
        # Its parent ends at once: the process is left to the system, in the tree.
        shell = subprocess.run(["/bin/sh", "-c", "sleep 300 >/dev/null 2>&1 & echo $!"], cwd=self.tree,
                               capture_output=True, text=True, check=True)
        orphan = int(shell.stdout)
        status, said = self.check(state, canary)
        self.assertEqual(status, 1, said)
        self.assertIn(f"left running: pid {orphan} ", said)
        self.assertTrue(gone(orphan), "the guard ends it")


if __name__ == "__main__":
    unittest.main()
