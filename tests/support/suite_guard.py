# SPDX-License-Identifier: MIT
"""The suite's guard, a CTest fixture around every run, whole or a subset.

    suite_guard.py place STATE          before the first case
    suite_guard.py check STATE TREE...  after the last one

`place` makes a canary directory in /tmp with a file in it, and notes in
STATE what it made, when, and which ctest runs the suite. `check` fails
when the canary is gone or changed, or when a process of the run is left:
one that started after `place`, in ctest's session, whose parent chain
leads to ctest, or that was left to the system (its parent is pid 1 or an
ancestor of ctest's, which takes orphans in) with its working directory or
program in one of the TREEs (the build and the source tree), as a case's
are. It names each one it finds and ends it; then it removes the
canary and STATE.
"""
import json
import os
import shutil
import signal
import sys
import tempfile

CANARY_FILE = "keep"
CANARY_TEXT = "a work directory of another program: the suite must leave it be\n"


def stat_of(pid):
    """(parent, session, start time in clock ticks since boot) of pid, None when it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None
    return int(fields[1]), int(fields[3]), int(fields[19])


def chain(pid):
    """pid and its ancestors, up to pid 1."""
    found = []
    while pid > 0 and pid not in found:
        found.append(pid)
        st = stat_of(pid)
        pid = st[0] if st else 0
    return found


def in_trees(pid, trees):
    for link in ("cwd", "exe"):
        try:
            target = os.readlink(f"/proc/{pid}/{link}")
        except OSError:
            continue
        if any(target == t or target.startswith(t + "/") for t in trees):
            return True
    return False


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "?"


def place(state_path):
    if os.path.exists(state_path):  # a run that ended before its check: its canary goes
        with open(state_path) as f:
            shutil.rmtree(json.load(f)["canary"], ignore_errors=True)
    canary = tempfile.mkdtemp(prefix="vorn-canary.", dir="/tmp")
    with open(os.path.join(canary, CANARY_FILE), "w") as f:
        f.write(CANARY_TEXT)
    ctest = os.getppid()
    state = {"canary": canary, "ctest": ctest, "session": os.getsid(ctest), "since": stat_of(os.getpid())[2]}
    with open(state_path, "w") as f:
        json.dump(state, f)
    print(f"canary {canary}; processes of ctest {ctest} are watched")
    return 0


def canary_problems(canary):
    try:
        names = os.listdir(canary)
        with open(os.path.join(canary, CANARY_FILE)) as f:
            text = f.read()
    except OSError as e:
        return [f"the canary {canary} was removed or emptied: {e.strerror}"]
    problems = []
    if names != [CANARY_FILE]:
        problems.append(f"the canary {canary} holds {sorted(names)}, not [{CANARY_FILE!r}]")
    if text != CANARY_TEXT:
        problems.append(f"the canary's file {CANARY_FILE} was changed")
    return problems


def left_running(state, trees):
    ctest = state["ctest"]
    takes_orphans = set(chain(ctest)[1:]) | {1}
    mine = set(chain(os.getpid()))
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in mine:
            continue
        pid = int(name)
        st = stat_of(pid)
        if st is None or st[1] != state["session"] or st[2] < state["since"]:
            continue
        if ctest in chain(pid) or (st[0] in takes_orphans and in_trees(pid, trees)):
            found.append((pid, st[0]))
    return found


def check(state_path, trees):
    with open(state_path) as f:
        state = json.load(f)
    problems = canary_problems(state["canary"])
    for pid, parent in left_running(state, trees):
        problems.append(f"left running: pid {pid} (parent {parent}): {command_line(pid)}")
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    shutil.rmtree(state["canary"], ignore_errors=True)
    os.unlink(state_path)
    for p in problems:
        print(p)
    print("the run left nothing behind" if not problems else f"{len(problems)} things left behind or touched")
    return 1 if problems else 0


def main():
    mode, state_path = sys.argv[1:3]
    if mode == "place":
        return place(state_path)
    return check(state_path, [os.path.realpath(t) for t in sys.argv[3:]])


sys.exit(main())
