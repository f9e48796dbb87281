# SPDX-License-Identifier: MIT
"""The docs held to the build: the man pages' JSON examples are JSON as a
reader sees them, and README and docs/router.md quote the budgets the checks
enforce, never a measured size, which would be stale after the next change."""
import json
import os
import re
import subprocess
import unittest

SOURCE = os.environ.get("VORN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def rendered(page):
    """The man page as man shows it on an 80-column terminal, plain text."""
    env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="")
    text = subprocess.run(["man", "-l", os.path.join(SOURCE, page)], env=env, capture_output=True,
                          text=True, check=True).stdout
    return re.sub(".\b", "", text)


def json_examples(text):
    """Every {...} that begins as a JSON object does, on one rendered line."""
    found = []
    for line in text.splitlines():
        for start in (m.start() for m in re.finditer(r'\{"', line)):
            depth = 0
            for end in range(start, len(line)):
                depth += {"{": 1, "}": -1}.get(line[end], 0)
                if depth == 0:
                    found.append(line[start:end + 1])
                    break
            else:
                found.append(line[start:])
    return found


class ManPages(unittest.TestCase):
    def test_json_examples_parse_as_rendered(self):
        for page, least in (("docs/vornctl.1", 2), ("docs/vornd-sim.1", 0)):
            examples = json_examples(rendered(page))
            self.assertGreaterEqual(len(examples), least, page)
            for example in examples:
                with self.subTest(page=page, example=example):
                    self.assertIsInstance(json.loads(example), dict)


class SimulatorPage(unittest.TestCase):
    @unittest.skipUnless(os.environ.get("VORN_SIM"), "VORN_SIM names no vornd-sim")
    def test_names_every_option_of_its_help(self):
        usage = subprocess.run([os.environ["VORN_SIM"], "--help"], capture_output=True, text=True,
                               check=True).stdout
        options = set(re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", usage, re.M))
        self.assertGreater(len(options), 10, usage)
        page = set(re.findall(r"^\s+(?:-\w, )?(--[\w-]+)", rendered("docs/vornd-sim.1"), re.M))
        self.assertEqual(options - page, set(), "options of --help that the man page leaves out")
        self.assertEqual(page - options, set(), "options of the man page that --help does not know")


class Width(unittest.TestCase):
    """What people read fits an 80-column terminal."""

    def test_man_pages_render_at_80_columns_without_a_warning(self):
        env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="")
        for page in ("docs/vornctl.1", "docs/vornd-sim.1"):
            with self.subTest(page=page):
                shown = subprocess.run(["man", "--warnings", "-l", os.path.join(SOURCE, page)], env=env,
                                       capture_output=True, text=True, check=True)
                self.assertEqual(shown.stderr, "")
                self.assertEqual([line for line in rendered(page).splitlines() if len(line) > 80], [])

    @unittest.skipUnless(os.environ.get("VORNCTL") and os.environ.get("VORN_SIM"), "no programs named")
    def test_help_fits_80_columns(self):
        vornctl = os.environ["VORNCTL"]

        def out(*argv):
            return subprocess.run(argv, capture_output=True, text=True, check=True).stdout

        names = [line.split("\t")[0] for line in out(vornctl, "--list-commands").splitlines()]
        self.assertGreater(len(names), 40)
        texts = {"vornctl --help": out(vornctl, "--help"), "vornd-sim --help": out(os.environ["VORN_SIM"], "--help")}
        texts.update({f"vornctl {name} --help": out(vornctl, name, "--help") for name in names})
        for what, text in texts.items():
            with self.subTest(what=what):
                self.assertEqual([line for line in text.splitlines() if len(line) > 80], [])


def budgets_kib():
    """The limits the checks enforce, in KiB: the budgets of .ci/mips,
    .ci/musl and bench/report.py, and the input limits of the bridge and the
    page's server."""
    found = set()
    for n in re.findall(r"--limit [\w.]+=(\d+)", read(".ci/mips")) + re.findall(r"-le (\d+)", read(".ci/musl")):
        found.add(int(n) / 1024)
    found.update(int(n) for n in re.findall(r"(\d+) \* 1024", read("bench/report.py") + read("tools/web/serve")))
    found.update(int(n) / 1024 for n in re.findall(r"max_input = (\d+);", read("tools/vornctl/rpcd/rpcd.cpp")))
    return found


class Figures(unittest.TestCase):
    def test_only_enforced_limits_are_quoted(self):
        budgets = budgets_kib()
        self.assertTrue({128, 32, 40, 64} <= budgets, budgets)
        for doc in ("README.md", "docs/router.md"):
            text = read(doc)
            with self.subTest(doc=doc):
                self.assertEqual(re.findall(r"\d[\d ]* bytes\b", text), [], "a measured size")
                for kib in re.findall(r"(\d+(?:\.\d+)?) KiB", text):
                    self.assertIn(float(kib), budgets, f"{kib} KiB is no limit that a check enforces")


def documents():
    """README.md and every Markdown file under docs/ and bindings/."""
    names = ["README.md"]
    for top in ("docs", "bindings"):
        for root, _, files in os.walk(os.path.join(SOURCE, top)):
            names += [os.path.relpath(os.path.join(root, f), SOURCE) for f in files if f.endswith(".md")]
    return names


class BuildLines(unittest.TestCase):
    def test_every_parallel_build_is_bounded(self):
        """A bare -j starts as many compilers as there are targets."""
        for doc in documents():
            for line in read(doc).splitlines():
                for command in re.findall(r"(?:cmake --build|ctest|make)\b[^&|;`]*", line):
                    with self.subTest(doc=doc, command=command):
                        self.assertIsNone(re.search(r"(?:^|\s)-j(?!\s*(?:\d|\"\$\(nproc\)\"))", command))


if __name__ == "__main__":
    unittest.main()
