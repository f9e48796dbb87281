# SPDX-License-Identifier: MIT
"""scripts/mutate against a small tree of its own: a program with a bound,
its tests, and one fault of each outcome."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(os.environ.get("VORN_SOURCE_DIR", Path(__file__).resolve().parents[2])) / "scripts" / "mutate"

CMAKE = """cmake_minimum_required(VERSION 3.25)
project(fixture C)
enable_testing()
add_executable(bound bound.c)
add_test(NAME refuses_nine COMMAND bound 9)
set_tests_properties(refuses_nine PROPERTIES WILL_FAIL TRUE)
add_test(NAME takes_eight COMMAND bound 8)
add_test(NAME always_fails COMMAND bound 99)
"""

BOUND = """#include <stdlib.h>

int main(int argc, char **argv)
{
	/* at most eight */
	return argc > 1 && atoi(argv[1]) > 8;
}
"""


def fault(tests, old, new):
    return f"""# tests: {tests}
# build: bound
diff --git a/bound.c b/bound.c
--- a/bound.c
+++ b/bound.c
@@ -4,4 +4,4 @@ int main(int argc, char **argv)
 {{
 	/* at most eight */
-	return argc > 1 && atoi(argv[1]) > {old};
+	return argc > 1 && atoi(argv[1]) > {new};
 }}
"""


FAULTS = {
    "bound-nine-accepted": fault("-R '^(refuses_nine|takes_eight)$'", 8, 9),
    "bound-ten-accepted-untested": fault("-R '^takes_eight$'", 8, 10),
    "bound-of-an-older-tree": fault("-R '^refuses_nine$'", 7, 9),
    "bound-with-no-test-named": fault("-R '^no_such_case$'", 8, 9),
    "bound-caught-by-a-failing-case": fault("-R '^always_fails$'", 8, 9),
}


class Mutate(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="vorn-mutate-test."))
        self.addCleanup(shutil.rmtree, self.tmp)
        self.tree = self.tmp / "tree"
        (self.tree / "scripts").mkdir(parents=True)
        (self.tree / "tests" / "mutants").mkdir(parents=True)
        shutil.copy(SCRIPT, self.tree / "scripts" / "mutate")
        (self.tree / "CMakeLists.txt").write_text(CMAKE)
        (self.tree / "bound.c").write_text(BOUND)
        (self.tree / ".gitignore").write_text("/build/\n")
        for name, text in FAULTS.items():
            (self.tree / "tests" / "mutants" / f"{name}.patch").write_text(text)
        self.git("init", "-q")
        self.git("add", ".")
        self.git("-c", "user.name=t", "-c", "user.email=t@t", "commit", "-qm", "fixture")
        # The runs' own temporary directories, to see that none is left.
        self.runs_tmp = self.tmp / "runs"
        self.runs_tmp.mkdir()

    def git(self, *args):
        subprocess.run(["git", "-C", str(self.tree), *args], check=True)

    def mutate(self, *args):
        return subprocess.run([str(self.tree / "scripts" / "mutate"), "-j", "2", *args], capture_output=True,
                              text=True, env=dict(os.environ, TMPDIR=str(self.runs_tmp)), stdin=subprocess.DEVNULL)

    def verdicts(self, out):
        return {line.split()[1]: line.split()[0] for line in out.splitlines() if not line.startswith("mutate:")}

    def test_each_fault_gets_its_verdict_and_any_but_caught_fails_the_run(self):
        done = self.mutate()
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(self.verdicts(done.stdout), {
            "bound-nine-accepted": "caught",
            "bound-ten-accepted-untested": "survived",
            "bound-of-an-older-tree": "stale",
            "bound-with-no-test-named": "stale",
            "bound-caught-by-a-failing-case": "stale",
        })
        self.assertIn("caught    bound-nine-accepted", done.stdout)
        self.assertIn("by refuses_nine", done.stdout)
        self.assertIn("(no longer applies)", done.stdout)
        self.assertIn("(its tests line selects no test)", done.stdout)
        self.assertIn("(always_fails fails without the fault too)", done.stdout)
        self.assertIn("mutate: 5 faults: 1 caught, 1 survived, 3 stale", done.stdout)
        # The caller's tree is as it was, and the run's copy is gone.
        self.assertEqual((self.tree / "bound.c").read_text(), BOUND)
        self.assertFalse((self.tree / "build").exists())
        self.assertEqual(list(self.runs_tmp.iterdir()), [])

    def test_a_caught_fault_alone_passes_and_an_unknown_name_fails(self):
        done = self.mutate("bound-nine-accepted.patch")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(self.verdicts(done.stdout), {"bound-nine-accepted": "caught"})
        missing = self.mutate("no-such-fault")
        self.assertNotEqual(missing.returncode, 0)
        self.assertIn("no such fault: no-such-fault", missing.stderr)

    def test_uncommitted_changes_are_what_is_mutated(self):
        # With the bound at 7 in the caller's tree, the fault made for 8 is stale.
        (self.tree / "bound.c").write_text(BOUND.replace("> 8", "> 7"))
        done = self.mutate("bound-nine-accepted")
        self.assertEqual(self.verdicts(done.stdout), {"bound-nine-accepted": "stale"})

    def test_a_sample_is_the_same_for_a_commit(self):
        listed = [self.mutate("--list", "--sample", "2").stdout for _ in range(3)]
        self.assertEqual(len(set(listed)), 1)
        names = [line for line in listed[0].splitlines() if not line.startswith(" ")]
        self.assertEqual(len(names), 2)
        self.assertTrue(set(names) <= set(FAULTS))
        self.assertIn("  tests: -R '^(refuses_nine|takes_eight)$'\n  build: bound",
                      self.mutate("--list", "bound-nine-accepted").stdout)


if __name__ == "__main__":
    unittest.main()
