"""pip install of the package from the tree, into a virtual environment and with --user."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import built_library, built_simulator

TREE = Path(__file__).resolve().parents[1]

FIXTURE_TEST = """
import vorn

def test_through_the_entry_point(vorn_sim):
    with vorn.Connection(vorn_sim.path) as c:
        assert c.get_role() == 1
"""


@pytest.fixture
def tree_copy(tmp_path):
    """The package's tree, copied: pip builds in the tree it is given."""
    src = tmp_path / "src"
    shutil.copytree(TREE, src, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    return src


def clean_env(tmp_path: Path) -> dict:
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "PYTEST_DISABLE_PLUGIN_AUTOLOAD", "PYTHONUSERBASE")}
    env.update(VORN_LIB=built_library(), VORN_SIM=built_simulator(), PIP_NO_INDEX="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1", HOME=str(tmp_path))
    return env


def run(argv, env, cwd) -> str:
    done = subprocess.run([str(a) for a in argv], env=env, cwd=cwd, capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_install_into_a_virtual_environment(tmp_path, tree_copy):
    env = clean_env(tmp_path)
    # setuptools comes from Debian's packages: no index is reached.
    run([sys.executable, "-m", "venv", "--system-site-packages", tmp_path / "venv"], env, tmp_path)
    python = tmp_path / "venv" / "bin" / "python"
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-deps", tree_copy], env, tmp_path)
    where = run([python, "-c", "import vorn, pathlib; p = pathlib.Path(vorn.__file__).parent;"
                 "print(p, (p / 'py.typed').exists())"], env, tmp_path).split()
    assert where == [str(tmp_path / "venv" / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}"
                         / "site-packages" / "vorn"), "True"]
    (tmp_path / "test_fixture.py").write_text(FIXTURE_TEST)
    out = run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_fixture.py"], env, tmp_path)
    assert "1 passed" in out


def test_install_for_the_user(tmp_path, tree_copy):
    env = clean_env(tmp_path)
    env["PYTHONUSERBASE"] = str(tmp_path / "user")
    # Debian marks its interpreter as managed by apt; a --user install has to say it means it.
    run([sys.executable, "-m", "pip", "install", "--user", "--break-system-packages", "--no-build-isolation",
         "--no-deps", tree_copy], env, tmp_path)
    where = run([sys.executable, "-c", "import vorn; print(vorn.__file__)"], env, tmp_path).strip()
    assert where.startswith(str(tmp_path / "user")), where
