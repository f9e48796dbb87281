# SPDX-License-Identifier: MIT
"""The install steps of docs/python.md, run as they are written in a copy of
the tree as a fresh clone has it: offline, without VORN_LIB or VORN_SIM,
into a virtual environment and for a user."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import SOURCE_DIR
from test_docs import write_examples

FIXTURE_TEST = """
import pytest

import vorn

def test_through_the_entry_point(vorn_sim):
    with vorn.Connection(vorn_sim.path) as c:
        assert c.get_role() == 1

@pytest.mark.asyncio
async def test_asyncio_through_the_entry_points(vorn_sim):
    async with vorn.aio.Connection(vorn_sim.path) as c:
        assert (await c.get_role()).value == 1
"""


INSTALL = re.compile(r"<!-- install: (\S+) -->\n```sh\n(.*?)```", re.DOTALL)


def doc_commands(page: Path) -> dict:
    """The install commands of a page, by their marker."""
    commands = dict(INSTALL.findall(page.read_text()))
    assert set(commands) == {"build", "venv", "user"}, page
    return commands


DOC = SOURCE_DIR / "docs" / "python.md"


def test_the_packages_readme_gives_the_same_steps():
    assert doc_commands(SOURCE_DIR / "bindings" / "python" / "README.md") == doc_commands(DOC)


def clean_env(home: Path) -> dict:
    # The PATH stays as it is: the page's commands must not depend on which python3 comes first.
    # Nothing names the library, the simulator or a socket: the install must find them.
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTEST_DISABLE_PLUGIN_AUTOLOAD", "PYTHONUSERBASE", "VORN_LIB", "VORN_SIM",
                        "VORN_CTRL", "LD_LIBRARY_PATH")}
    env.update(PIP_DISABLE_PIP_VERSION_CHECK="1", HOME=str(home))
    return env


def run(argv, env, cwd) -> str:
    done = subprocess.run([str(a) for a in argv], env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def run_doc(name: str, env: dict, cwd: Path) -> str:
    return run(["bash", "-euc", doc_commands(DOC)[name]], env, cwd)


@pytest.fixture(scope="module")
def clone(tmp_path_factory) -> Path:
    """The tree's files as a clone of it has them (tracked and new ones, no build), built by the page's step."""
    root = tmp_path_factory.mktemp("clone")
    listed = subprocess.run(["git", "-C", str(SOURCE_DIR), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = SOURCE_DIR / name
        if source.is_file():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, root / name)
    run_doc("build", clean_env(root), root)
    return root


def test_install_into_a_virtual_environment_then_the_first_script(clone, tmp_path, vorn_sim):
    env = clean_env(tmp_path)
    assert run_doc("venv", env, clone).splitlines()[-1] == "controller"
    python = clone / "venv" / "bin" / "python"
    where = run([python, "-c", "import pathlib, sys, vorn; p = pathlib.Path(vorn.__file__).parent;"
                 "print(p.relative_to(sys.prefix), (p / 'py.typed').exists())"], env, tmp_path).split()
    assert re.fullmatch(r"lib/python3\.\d+/site-packages/vorn", where[0]) and where[1] == "True", where
    write_examples(tmp_path)
    out = run([python, "first_script.py"], dict(env, VORN_CTRL=vorn_sim.path), tmp_path).splitlines()
    assert (out[0], out[-1]) == ("role controller", "<3>CONFIG-RENEW controller")
    (tmp_path / "test_fixture.py").write_text(FIXTURE_TEST)
    out = run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_fixture.py"], env, tmp_path)
    assert "2 passed" in out


def test_install_for_the_user(clone, tmp_path):
    env = clean_env(tmp_path)
    assert run_doc("user", env, clone).splitlines()[-1] == "controller"
    where = run(["/usr/bin/python3", "-c", "import vorn; print(vorn.__file__)"], env, tmp_path).strip()
    assert where.startswith(str(tmp_path / ".local")), where
    assert (tmp_path / ".local" / "bin" / "vornd-sim").exists()
