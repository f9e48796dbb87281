# SPDX-License-Identifier: MIT
"""The shell lines of the pages a newcomer follows, run as written.

Each page runs in a private directory of its own, in one shell, its shell
blocks in order, so that a line finds the state the lines before it made
(a simulator started in the background, a file written). A page names its
sockets through one variable set once near its top (`export VORN_CTRL=...`
or `dir=$(mktemp -d)`); the test gives it a path in the private directory,
so that pages run side by side and beside a daemon of the user's. The
tree's folders the pages name (build/, tools/, share/, examples/, tests/,
...) are links into the source and build trees. docs/python.md's steps
build and install into a copy of the tree: its own case (python_install)
runs them verbatim.

What a line must do: exit 0, or the status its comment gives ("# exit 1:
..."). A line that starts a program in the background is followed by a wait
for the socket it makes. A line whose comment says it runs until Ctrl-C gets
SIGINT after a few seconds and must then end cleanly. A block whose first
line is the comment `# router only` or `# not run by the docs test: REASON`
is not run. A line whose program is not installed is left out and said so.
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
PAGES = [("README.md", "A short tour"), ("docs/capture.md", None), ("docs/event-loops.md", None)]
TREE = ["tools", "share", "bindings", "examples", "scripts", "include", "docs", "tests"]
SKIP = re.compile(r"^# (router only|not run by the docs test)\b")
SOCKET = re.compile(r"^export VORN_CTRL=\S+")
PAGE_DIR = re.compile(r"^dir=\S+")
RUN_SECONDS = 3      # a line that runs until Ctrl-C
PAGE_SECONDS = 600   # a whole page


def scan(cmd):
    """Where the line's comment begins (its length when none), and the quote
    left open before it (None when none)."""
    quote = None
    for n, c in enumerate(cmd):
        if quote:
            quote = None if c == quote else quote
        elif c in "'\"":
            quote = c
        elif c == "#" and (n == 0 or cmd[n - 1].isspace()):
            return n, None
    return len(cmd), quote


def comment_of(cmd):
    """The comment at the end of a shell line ("" when none)."""
    return cmd[scan(cmd)[0]:]


def code_of(cmd):
    """The line without its comment."""
    return cmd[:scan(cmd)[0]].rstrip()


def unfinished(cmd):
    """True while a shell line goes on in the next one: a quote left open,
    or a line that ends with a backslash, a pipe or &&."""
    return scan(cmd)[1] is not None or code_of(cmd).endswith(("\\", "|", "&&"))


def shell_lines(text):
    """The page's shell lines, in order, a line that goes on joined with the
    next; blocks marked as not run left out. Each with its line number."""
    out, block = [], None
    for number, line in enumerate(text.splitlines(), 1):
        if block is None:
            if re.match(r"^```(sh|bash)\s*$", line):
                block = []
            continue
        if line.startswith("```"):
            if not (block and SKIP.match(block[0][1])):
                out += [(n, cmd) for n, cmd in block if cmd.strip() and not cmd.lstrip().startswith("#")]
            block = None
        elif block and unfinished(block[-1][1]):
            n, last = block[-1]
            block[-1] = (n, last[:-1].rstrip() + " " + line.strip() if last.endswith("\\") else last + "\n" + line)
        else:
            block.append((number, line))
    return out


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


def program_of(cmd):
    """The first word of the line's first command, when it names a program
    to look up on the PATH."""
    word = cmd.strip().split()[0]
    return word if re.fullmatch(r"[\w.+-]+", word) else None


def script_for(lines, private):
    """One bash script: each line, then its check."""
    out = ["set -m -o pipefail", "cd " + shlex.quote(private),
           'fail() { echo "line $1 failed (exit $2, expected $3): $4" >&2; kill $(jobs -p) 2>/dev/null; exit 1; }',
           # A program started in the background is ready once the private
           # directory holds one more socket (the pages' sockets are there).
           'sockets() { find . -type s | wc -l; }',
           'ready() { for _ in $(seq 200); do [ "$(sockets)" -gt "$1" ] && return; sleep 0.05; done;'
           ' echo "line $2: no socket came" >&2; }']
    for number, cmd in lines:
        comment, code = comment_of(cmd), code_of(cmd)
        if SOCKET.match(cmd.strip()):
            code = "export VORN_CTRL=" + shlex.quote(os.path.join(private, "vornd.sock"))
        elif PAGE_DIR.match(cmd.strip()):
            code = f"dir={shlex.quote(os.path.join(private, 'page'))}; mkdir -m 0700 \"$dir\""
        program = program_of(code)
        out.append(f"if ! command -v {shlex.quote(program)} >/dev/null; then"
                   f" echo 'line {number} not run: no {program}' >&2; else" if program else "if true; then")
        wanted = re.search(r"#\s*exit (\d+)", comment)
        expected = int(wanted.group(1)) if wanted else 0
        if "Ctrl-C" in comment:
            # Its own process group (job control is on), as a terminal's
            # foreground job would be, and SIGINT to the whole group.
            out.append(f"{code} & pid=$!; sleep {RUN_SECONDS}; kill -INT -- -$(ps -o pgid= -p $pid | tr -d ' ');"
                       f" wait $pid; rc=$?; [ $rc -eq 0 ] || [ $rc -eq 130 ] || fail {number} $rc 0 {shlex.quote(cmd)}")
        elif code.endswith("&"):
            out.append(f"before=$(sockets); {code} ready $before {number}")
        else:
            out.append(code)
            out.append(f"rc=$?; [ $rc -eq {expected} ] || fail {number} $rc {expected} {shlex.quote(cmd)}")
        out.append("fi")
    out.append("kill $(jobs -p) 2>/dev/null; wait; exit 0")
    return "\n".join(out) + "\n"


def run_page(page, heading=None):
    with open(os.path.join(SOURCE, page), encoding="utf-8") as f:
        text = f.read()
    lines = shell_lines(section(text, heading) if heading else text)
    with tempfile.TemporaryDirectory(prefix="vorn-doc.") as private:
        for name in TREE:
            os.symlink(os.path.join(SOURCE, name), os.path.join(private, name))
        os.symlink(BUILD, os.path.join(private, "build"))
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
            "```sh", "a one \\", "  two", "# a comment line", "b  # exit 1: refused", "c |", "\td", "```",
            "```sh", "# router only", "x", "```", "```sh", "# not run by the docs test: it installs", "y", "```",
            "```python", "z", "```", "```sh", "e 'one", "two' # exit 2", "f  # the page's own", "g", "```"])
        self.assertEqual([cmd for _, cmd in shell_lines(text)],
                         ["a one two", "b  # exit 1: refused", "c |\n\td", "e 'one\ntwo' # exit 2", "f  # the page's own", "g"])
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
