# SPDX-License-Identifier: MIT
"""The examples of docs/python.md, run as a reader would run them."""

from __future__ import annotations

import os
import re
import subprocess
import sys

from conftest import SOURCE_DIR

EXAMPLE = re.compile(r"<!-- example: (\S+) -->\n```python\n(.*?)```", re.DOTALL)


def write_examples(directory) -> dict:
    text = (SOURCE_DIR / "docs" / "python.md").read_text()
    examples = dict(EXAMPLE.findall(text))
    assert set(examples) == {"first_script.py", "mesh_tools.py", "test_mesh_tools.py", "aio_script.py"}
    for name, code in examples.items():
        (directory / name).write_text(code)
    return examples


def script_output(directory, script, sim_path) -> list:
    """What the script printed, run against the simulator as the socket of $VORN_CTRL."""
    write_examples(directory)
    return subprocess.run([sys.executable, script], cwd=directory, check=True, capture_output=True, text=True,
                          env=dict(os.environ, VORN_CTRL=sim_path)).stdout.splitlines()


def test_first_script(tmp_path, vorn_sim):
    out = script_output(tmp_path, "first_script.py", vorn_sim.path)
    assert out[:2] == ["role controller", "connected agents 3"]
    assert out[2].split() == ["02:c1:1e:00:00:01", "02:76:6e:10:00:01", "-40"]
    assert out[-4:] == ["wl0 02:76:6e:10:00:01 2g 6", "wl1 02:76:6e:10:01:01 5g 36", "wl2 02:76:6e:10:02:01 6g 37",
                        "<3>CONFIG-RENEW controller"]


def test_pytest_example(tmp_path):
    write_examples(tmp_path)
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "vorn.pytest_plugin", "-p",
                           "no:cacheprovider", "test_mesh_tools.py"], cwd=tmp_path, env=dict(os.environ),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "3 passed" in done.stdout


def test_aio_script(tmp_path, vorn_sim):
    out = script_output(tmp_path, "aio_script.py", vorn_sim.path)
    assert out == ["role controller clients 6", "steer answered b'OK\\n'",
                   "<3>CLIENT-STEERED 02:c1:1e:00:00:01 02:76:6e:10:00:01 02:76:6e:10:01:01",
                   "refused: the controller has no backhaul"]
