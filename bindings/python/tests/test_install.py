"""pip install of the package from the tree, into a virtual environment and with --user."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import SOURCE_DIR, built_library, built_simulator

TREE = Path(__file__).resolve().parents[1]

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


def doc_commands() -> dict:
    """The install commands of docs/python.md, by their marker."""
    commands = dict(INSTALL.findall((SOURCE_DIR / "docs" / "python.md").read_text()))
    assert set(commands) == {"venv", "user"}
    return commands


@pytest.fixture
def tree_copy(tmp_path):
    """The package's tree, copied to bindings/python under tmp_path: pip builds in the tree it is given,
    and the page's commands name it so from the top of the source tree."""
    src = tmp_path / "bindings" / "python"
    shutil.copytree(TREE, src, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    return src


def clean_env(tmp_path: Path) -> dict:
    # The PATH stays as it is: the page's commands must not depend on which python3 comes first.
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTEST_DISABLE_PLUGIN_AUTOLOAD", "PYTHONUSERBASE")}
    env.update(VORN_LIB=built_library(), VORN_SIM=built_simulator(), PIP_NO_INDEX="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1", HOME=str(tmp_path))
    return env


def run(argv, env, cwd) -> str:
    done = subprocess.run([str(a) for a in argv], env=env, cwd=cwd, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def run_doc(name: str, env: dict, cwd: Path) -> str:
    return run(["bash", "-euc", doc_commands()[name]], env, cwd)


def test_install_into_a_virtual_environment(tmp_path, tree_copy):
    env = clean_env(tmp_path)
    run_doc("venv", env, tmp_path)
    python = tmp_path / "venv" / "bin" / "python"
    where = run([python, "-c", "import pathlib, sys, vorn; p = pathlib.Path(vorn.__file__).parent;"
                 "print(p.relative_to(sys.prefix), (p / 'py.typed').exists())"], env, tmp_path).split()
    assert re.fullmatch(r"lib/python3\.\d+/site-packages/vorn", where[0]) and where[1] == "True", where
    (tmp_path / "test_fixture.py").write_text(FIXTURE_TEST)
    out = run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_fixture.py"], env, tmp_path)
    assert "2 passed" in out


def test_install_for_the_user(tmp_path, tree_copy):
    env = clean_env(tmp_path)
    env["PYTHONUSERBASE"] = str(tmp_path / "user")
    run_doc("user", env, tmp_path)
    where = run(["/usr/bin/python3", "-c", "import vorn; print(vorn.__file__)"], env, tmp_path).strip()
    assert where.startswith(str(tmp_path / "user")), where
