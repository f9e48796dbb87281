"""The shell lines of the pages a newcomer follows, run as written.

Each page runs in a private directory of its own, in one shell, its shell
blocks in order, so that a line finds the state the lines before it made
(a simulator started in the background, a file written). The page names its
sockets through one variable set once near its top (`export VORN_CTRL=...`);
the test gives it a path in the private directory, so that pages run side
by side and beside a daemon of the user's. The tree's folders the pages name
(build/, tools/, share/, bindings/, examples/, scripts/) are links into the
source and build trees.

A line that starts a program in the background is followed by a wait for
the socket it makes. What a line must do: exit 0, or the status its comment gives ("# exit 1:
..."). A line whose comment says it runs until Ctrl-C gets SIGINT after a
few seconds and must then end cleanly. A block after the line
`<!-- docs-test: skip (reason) -->` is not run (a router's, a step that
installs into the system). A line whose program is not installed is left
out and said so.
"""
import os
import re
import shlex
import signal
import subprocess
import tempfile
import unittest

SOURCE = os.path.abspath(os.environ.get("VORN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")))
BUILD = os.environ.get("VORN_BINARY_DIR")
# Each page, and the section of it that a newcomer follows (None: all of it).
PAGES = [("README.md", "A short tour"), ("docs/capture.md", None), ("docs/event-loops.md", None),
         ("docs/python.md", None)]
TREE = ["tools", "share", "bindings", "examples", "scripts", "include", "docs"]
SKIP = re.compile(r"^<!-- docs-test: skip\b")
SOCKET = re.compile(r"^export VORN_CTRL=\S+")
RUN_SECONDS = 3      # a line that runs until Ctrl-C
PAGE_SECONDS = 600   # a whole page


def shell_lines(text):
    """The page's shell lines, in order, continuation lines joined; blocks
    after a skip mark left out. Each line with its 1-based line number."""
    lines, out = text.splitlines(), []
    i, skip_next = 0, False
    while i < len(lines):
        line = lines[i]
        if SKIP.match(line.strip()):
            skip_next = True
        elif re.match(r"^```(sh|bash)\s*$", line):
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                start, cmd = i + 1, lines[i]
                while cmd.endswith("\\") and i + 1 < len(lines):
                    i += 1
                    cmd = cmd[:-1].rstrip() + " " + lines[i].strip()
                if not skip_next and cmd.strip() and not cmd.lstrip().startswith("#"):
                    out.append((start, cmd))
                i += 1
            skip_next = False
        elif line.startswith("```"):
            i += 1
            while i < len(lines) and not lines[i].startswith("```"):
                i += 1
            skip_next = False
        i += 1
    return out


def comment_of(cmd):
    """The comment at the end of a shell line ("" when none): from the first
    '#' outside quotes that begins a word."""
    quote = None
    for n, c in enumerate(cmd):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c == "#" and (n == 0 or cmd[n - 1].isspace()):
            return cmd[n:]
    return ""


def program_of(cmd):
    """The first word of the line's first command."""
    word = cmd.strip().split()[0]
    return word if re.fullmatch(r"[\w.+-]+", word) else None


def script_for(lines, private):
    """One bash script: each line, then its check."""
    out = ["set -m -o pipefail", "cd " + shlex.quote(private),
           'fail() { echo "line $1 failed (exit $2, expected $3): $4" >&2; kill $(jobs -p) 2>/dev/null; exit 1; }',
           # A program started in the background is ready once the private
           # directory holds one more socket (all the pages' sockets are there).
           'sockets() { find . -maxdepth 1 -type s | wc -l; }',
           'ready() { for _ in $(seq 200); do [ "$(sockets)" -gt "$1" ] && return; sleep 0.05; done;'
           ' echo "line $2: no socket came" >&2; }']
    for number, cmd in lines:
        comment = comment_of(cmd)
        if SOCKET.match(cmd.strip()):
            cmd = "export VORN_CTRL=" + shlex.quote(os.path.join(private, "vornd.sock"))
        program = program_of(cmd)
        if program:
            out.append(f"if ! command -v {shlex.quote(program)} >/dev/null; then"
                       f" echo 'line {number} not run: no {program}' >&2; else")
        else:
            out.append("if true; then")
        wanted = re.search(r"#\s*exit (\d+)", comment)
        expected = int(wanted.group(1)) if wanted else 0
        if "Ctrl-C" in comment:
            # Its own process group (job control is on), as a terminal's
            # foreground job would be, and SIGINT to the whole group.
            out.append(f"{cmd[:len(cmd) - len(comment)]} & pid=$!; sleep {RUN_SECONDS};"
                       f" kill -INT -- -$(ps -o pgid= -p $pid | tr -d ' '); wait $pid; rc=$?;"
                       f" [ $rc -eq 0 ] || [ $rc -eq 130 ] || fail {number} $rc 0 {shlex.quote(cmd)}")
        elif cmd[:len(cmd) - len(comment)].rstrip().endswith("&"):
            out.append(f"before=$(sockets); {cmd[:len(cmd) - len(comment)]} ready $before {number}")
        else:
            out.append(cmd)
            out.append(f"rc=$?; [ $rc -eq {expected} ] || fail {number} $rc {expected} {shlex.quote(cmd)}")
        out.append("fi")
    out.append("kill $(jobs -p) 2>/dev/null; wait; exit 0")
    return "\n".join(out) + "\n"


def private_tree(private):
    """Links to the folders the pages name."""
    for name in TREE:
        os.symlink(os.path.join(SOURCE, name), os.path.join(private, name))
    os.symlink(BUILD, os.path.join(private, "build"))


def section(text, heading):
    """The lines from the heading that names heading to the next heading of
    its level or above."""
    out, level = [], None
    for line in text.splitlines():
        m = re.match(r"^(#+)\s+(.*)", line)
        if m and level is not None and len(m.group(1)) <= level:
            break
        if m and level is None and m.group(2).strip() == heading:
            level = len(m.group(1))
        if level is not None:
            out.append(line)
    return "\n".join(out)


def run_page(page, heading=None):
    with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
        text = f.read()
    lines = shell_lines(section(text, heading) if heading else text)
    with tempfile.TemporaryDirectory(prefix="vorn-doc.") as private:
        private_tree(private)
        proc = subprocess.Popen(["bash", "-c", script_for(lines, private)], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
                                start_new_session=True)
        try:
            out, _ = proc.communicate(timeout=PAGE_SECONDS)
        finally:
            try:
                os.killpg(proc.pid, signal.SIGTERM)  # whatever the page left running
            except ProcessLookupError:
                pass
            proc.wait()
        return proc.returncode, out


@unittest.skipUnless(BUILD, "VORN_BINARY_DIR names no build tree")
class PageLines(unittest.TestCase):
    def test_every_shell_line_of_the_pages_works_as_written(self):
        for page, heading in PAGES:
            with self.subTest(page=page):
                rc, out = run_page(page, heading)
                self.assertEqual(rc, 0, f"{page}:\n{out}")


class Reading(unittest.TestCase):
    def test_lines_blocks_and_marks_are_read_as_meant(self):
        text = "\n".join([
            "```sh", "a one \\", "  two", "# a comment line", "b  # exit 1: refused", "```",
            "<!-- docs-test: skip (router only) -->", "```sh", "c", "```",
            "```python", "d", "```", "```sh", "e", "```"])
        self.assertEqual([cmd for _, cmd in shell_lines(text)], ["a one two", "b  # exit 1: refused", "e"])
        self.assertEqual(comment_of("b 'x # y'  # exit 1: refused"), "# exit 1: refused")
        page = "# T\n## A\n```sh\na\n```\n### A.1\nb\n## B\nc"
        self.assertEqual(section(page, "A"), "## A\n```sh\na\n```\n### A.1\nb")

    def test_a_failing_line_fails_the_page(self):
        with tempfile.TemporaryDirectory() as private:
            for lines, rc in (([(1, "true"), (2, "false")], 1), ([(1, "false # exit 1: no")], 0),
                              ([(1, "(exit 3) # exit 2: wrong status")], 1), ([(1, "true | false")], 1)):
                with self.subTest(lines=lines):
                    got = subprocess.run(["bash", "-c", script_for(lines, private)], capture_output=True)
                    self.assertEqual(got.returncode, rc, got.stderr)


if __name__ == "__main__":
    unittest.main()
