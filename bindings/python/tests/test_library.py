# SPDX-License-Identifier: MIT
"""Finding the library and the simulator program, and saying what was tried."""

from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import vorn
from vorn import _lib, aio, connection
from conftest import SOURCE_DIR, built_library, built_simulator

PROBE = """
import vorn
try:
    vorn.Connection("@abstract:vorn-py-probe")
except vorn.NotFound as e:
    print("NotFound"); print(e)
except vorn.Error as e:
    print("loaded:", e.call)
"""


@pytest.fixture
def bare_package(tmp_path):
    """A copy of the package with nothing beside it, and an environment that names nothing."""
    shutil.copytree(Path(vorn.__file__).parent, tmp_path / "vorn",
                    ignore=shutil.ignore_patterns("*.so*", "vornd-sim", "__pycache__"))
    env = {k: v for k, v in os.environ.items() if k not in ("VORN_LIB", "VORN_SIM", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path)
    return tmp_path, env


def run(code: str, env: dict, check: bool = True) -> str:
    # From the copy's directory: "-c" puts the working directory first on sys.path.
    return subprocess.run([sys.executable, "-c", code], env=env, cwd=env["PYTHONPATH"], capture_output=True,
                          text=True, check=check).stdout


def test_import_needs_no_library(bare_package):
    _, env = bare_package
    env["VORN_LIB"] = "/nonexistent/libvorn_interface.so.1"
    assert run("import vorn, vorn.sim; print(vorn.__version__)", env).strip() == vorn.__version__


def test_vorn_lib_is_used_and_the_only_place_tried(bare_package, tmp_path):
    _, env = bare_package
    env["VORN_LIB"] = built_library()
    assert run(PROBE, env).strip() == "loaded: vorn_interface_ctrl_open"
    env["VORN_LIB"] = "/nonexistent/libvorn_interface.so.1"
    out = run(PROBE, env)
    assert out.startswith("NotFound") and "VORN_LIB=/nonexistent/libvorn_interface.so.1 (no such file)" in out
    assert "the loader's path" not in out
    not_a_library = tmp_path / "text.so"
    not_a_library.write_text("not a library\n" * 100)
    env["VORN_LIB"] = str(not_a_library)
    out = run(PROBE, env)
    assert f"VORN_LIB={not_a_library} (" in out and "invalid ELF header" in out


def test_no_library_anywhere_names_every_place_tried(bare_package):
    try:
        ctypes.CDLL("libvorn_interface.so.1")
        pytest.skip("the library is installed on the loader's path")
    except OSError:
        pass
    root, env = bare_package
    out = run(PROBE, env)
    assert out.startswith("NotFound")
    assert f"beside the package: {root / 'vorn' / 'libvorn_interface.so.1'} (no such file)" in out
    assert "the loader's path: libvorn_interface.so.1 (" in out
    assert "Set VORN_LIB" in out


def test_library_beside_the_package_is_found(bare_package):
    root, env = bare_package
    os.symlink(built_library(), root / "vorn" / "libvorn_interface.so.1")
    assert run(PROBE, env).strip() == "loaded: vorn_interface_ctrl_open"


def installed_copy(prefix: Path) -> Path:
    """A copy of the package where an install into prefix puts it; its site directory."""
    site = prefix / "lib" / f"python{sys.version_info.major}.{sys.version_info.minor}" / "site-packages"
    shutil.copytree(Path(vorn.__file__).parent, site / "vorn",
                    ignore=shutil.ignore_patterns("*.so*", "vornd-sim", "__pycache__"))
    return site


def test_an_installed_package_finds_the_library_and_vornd_sim_of_its_prefix(bare_package, tmp_path):
    _, env = bare_package
    prefix = tmp_path / "prefix"
    env["PYTHONPATH"] = str(installed_copy(prefix))
    env["PATH"] = "/nonexistent"
    out = run(PROBE, env)
    assert f"in the package's prefix: {prefix / 'lib' / 'libvorn_interface.so.1'} (no such file)" in out
    assert run("import vorn\ntry:\n    vorn.sim.find_program()\nexcept vorn.NotFound as e:\n    print(e)\n",
               env).count(f"in the package's prefix: {prefix / 'bin' / 'vornd-sim'} (no such program)") == 1
    (prefix / "bin").mkdir()
    os.symlink(built_library(), prefix / "lib" / "libvorn_interface.so.1")
    os.symlink(built_simulator(), prefix / "bin" / "vornd-sim")
    assert run("import vorn\nwith vorn.Simulator() as s, vorn.Connection(s.path) as c:\n    print(c.get_role())",
               env).strip() == "1"


def test_simulator_program_not_found(bare_package, monkeypatch):
    root, env = bare_package
    env["VORN_SIM"] = "/nonexistent/vornd-sim"
    code = "import vorn\ntry:\n    vorn.Simulator().start()\nexcept vorn.NotFound as e:\n    print(e)\n"
    assert "VORN_SIM=/nonexistent/vornd-sim (not an executable file)" in run(code, env)
    del env["VORN_SIM"]
    env["PATH"] = "/nonexistent"
    out = run(code, env, check=False)
    assert "beside the package" in out and "the PATH (no vornd-sim)" in out
    env["VORN_SIM"], env["VORN_LIB"] = built_simulator(), built_library()
    assert run("import vorn\nwith vorn.Simulator() as s:\n    print(s.show()['agents'])", env).strip() == "3"


HEADER = (SOURCE_DIR / "include" / "vorn_interface.h").read_text()
DECLARATION = re.compile(r"^VORN_API [^;(]*?\b(\w+)\(([^;]*?)\);", re.MULTILINE | re.DOTALL)


def test_every_call_of_the_header_but_the_utilities_has_a_prototype_of_its_arity_and_a_method():
    declared = {name: params.count(",") + 1 for name, params in DECLARATION.findall(HEADER)
                if not name.startswith("os_")}
    assert declared and {n: len(args) for n, (_, _, args) in _lib.PROTOTYPES.items()} == declared
    kinds = {kind for kind, _, _ in _lib.PROTOTYPES.values()}
    assert kinds == {_lib.POINTER, _lib.VOID, _lib.INT, _lib.CODE, _lib.ACKNOWLEDGED, _lib.STATUS, _lib.CALL_ID}
    source = Path(connection.__file__).read_text()
    blocking = [n for n in _lib.PROTOTYPES if n.startswith("vorn_interface_") and not n.endswith("_async")]
    assert [n for n in blocking if not re.search(rf"\b{n}\b", source)] == []
    queued = {f"vorn_interface_{c_name}_async" for c_name, _, _ in aio._COMMANDS.values()}
    assert queued == {n for n in _lib.PROTOTYPES if n.endswith("_async")}
    # Every status command runs as an event-loop call, so its form must exist.
    assert all(f"{n}_async" in _lib.PROTOTYPES for n in blocking if _lib.kind(n) == _lib.STATUS)


def test_results_sizes_and_event_kinds_are_the_headers():
    macros = dict(re.findall(r"^#define (VORN_\w+)\s+\(?(-?\d+)\)?", HEADER, re.MULTILINE))
    assert len(macros) == 28
    assert {name: getattr(_lib, name, None) for name in macros} == {n: int(v) for n, v in macros.items()}


C_TYPES = {"uint32_t": ctypes.c_uint32, "int": ctypes.c_int, "size_t": ctypes.c_size_t, "uint8_t": ctypes.c_uint8}


def header_struct(name: str) -> list:
    """(field, ctypes type) of a struct of the header, pointers as pointers to the type."""
    body = re.search(rf"^struct {name} {{(.*?)^}};", HEADER, re.MULTILINE | re.DOTALL).group(1)
    body = re.sub(r"/\*.*?\*/", "", body, flags=re.DOTALL)
    fields = []
    for decl in filter(None, (d.strip() for d in body.split(";"))):
        ctype, pointer, field = re.fullmatch(r"(?:const )?(\w+) (\*?)(\w+)", decl).groups()
        base = ctypes.c_char if ctype == "char" else C_TYPES[ctype]
        fields.append((field, ctypes.POINTER(base) if pointer else base))
    return fields


def test_the_event_loop_structs_are_the_headers():
    for name, struct in (("vorn_async_result", _lib.AsyncResult), ("vorn_async_event", _lib.AsyncEvent)):
        assert list(struct._fields_) == header_struct(name), name
