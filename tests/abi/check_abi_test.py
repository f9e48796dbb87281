# SPDX-License-Identifier: MIT
"""scripts/check-abi against libraries broken on purpose beside the baseline.

Each case links the library's own objects again, in a build directory of
its own, with a version script or one small source changed, and runs
check-abi on it: a name gone from its node or moved to another, a name
added to a node of the baseline, a function's type and a structure's layout
changed fail it; the library as built and a name added in a new node pass.
The names the cases change are taken from the baseline and the header,
whatever else the library exports.

    check_abi_test.py SOURCE_DIR CC SONAME OBJECTS   (OBJECTS: a ;-list)

Exits 77 (skipped) where abidiff is not installed or the objects carry no
debug information.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77
# A function that takes a pointer to a structure of the header. No other
# object of the library may call it: a caller's debug information declares
# it with the header's type, which the comparison would take for it.
CHANGED_FUNCTION = "vorn_interface_ctrl_get_fd"
CHANGED_STRUCT = "vorn_interface_ctrl"
EXTRA = "vorn_abi_test_extra"
NEW_NODE = "VORN_INTERFACE_99.0"
GONE = "check-abi: names gone from their version node:"
BREAKS = "breaks the ABI of"


def baseline_names(baseline):
    """[(name, node)] of the baseline, in its order."""
    with open(baseline) as f:
        return re.findall(r"<elf-symbol name='([^']*)' version='([^']*)'", f.read())


def without(text, name):
    """A version script without name's line."""
    out, n = re.subn(rf"^\s*{re.escape(name)};\s*\n", "", text, flags=re.MULTILINE)
    assert n == 1, f"{name} is not once in the version script"
    return out


def with_name_in(text, node, name):
    """A version script with name added to node, an existing node or a new one."""
    if re.search(rf"^{re.escape(node)}\s*{{", text, flags=re.MULTILINE):
        return re.sub(rf"^({re.escape(node)}\s*{{\s*global:)", rf"\1\n\t\t{name};", text, count=1,
                      flags=re.MULTILINE)
    return text + f"\n{node} {{\n\tglobal:\n\t\t{name};\n}};\n"


class CheckAbi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(MAP) as f:
            cls.map = f.read()
        names = baseline_names(BASELINE)
        cls.gone, cls.gone_node = names[0]
        nodes = dict(names)
        assert CHANGED_FUNCTION in nodes, f"the baseline has no {CHANGED_FUNCTION}"
        cls.old_node = nodes[CHANGED_FUNCTION]
        callers = [o for o in OBJECTS if re.search(rf"\bU {CHANGED_FUNCTION}$",
                                                   subprocess.run(["nm", "-u", o], capture_output=True,
                                                                  text=True).stdout, flags=re.MULTILINE)]
        assert not callers, f"{CHANGED_FUNCTION} is called by {callers}: choose another function"

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vorn_check_abi.")

    def tearDown(self):
        shutil.rmtree(self.root)

    def compile(self, source, include):
        """An object of source, its debug information naming the tree's
        header wherever the header came from."""
        path = os.path.join(self.dir, "changed.c")
        with open(path, "w") as f:
            f.write(source)
        obj = path[:-1] + "o"
        subprocess.run([CC, "-g", "-fPIC", "-c", "-I", include, f"-fdebug-prefix-map={self.dir}={ROOT}",
                        "-o", obj, path], check=True)
        return obj

    def header_with_a_member_more(self):
        """The tree's header, copied, with a member added to CHANGED_STRUCT."""
        include = os.path.join(self.dir, "include")
        os.mkdir(include)
        with open(os.path.join(ROOT, "include", "vorn_interface.h")) as f:
            header, n = re.subn(rf"^struct {CHANGED_STRUCT} {{\n", rf"\g<0>\tint32_t added;\n", f.read(),
                                flags=re.MULTILINE)
        self.assertEqual(n, 1, f"struct {CHANGED_STRUCT} is not once in the header")
        with open(os.path.join(include, "vorn_interface.h"), "w") as f:
            f.write(header)
        return include

    def check(self, version_script, first=None):
        """(status, output) of check-abi on the objects linked with the
        version script, after the object first, whose names win."""
        script = os.path.join(self.dir, "vorn_interface.map")
        with open(script, "w") as f:
            f.write(version_script)
        os.mkdir(os.path.join(self.dir, "src"))
        lib = os.path.join(self.dir, "src", "libvorn_interface.so")
        subprocess.run([CC, "-shared", "-o", lib, f"-Wl,-soname,{SONAME}", f"-Wl,--version-script={script}",
                        "-Wl,--allow-multiple-definition", *([first] if first else []), *OBJECTS], check=True)
        done = subprocess.run([os.path.join(ROOT, "scripts", "check-abi"), self.dir],
                              capture_output=True, text=True, timeout=300)
        return done.returncode, done.stdout + done.stderr

    def test_check_abi(self):
        extra = lambda: self.compile(f"int {EXTRA}(void) {{ return 0; }}\n", os.path.join(ROOT, "include"))
        cases = [
            ("the library as built", lambda: self.check(self.map), 0, "keeps the ABI of"),
            ("a name gone", lambda: self.check(without(self.map, self.gone)), 1, f"{GONE}\n  {self.gone} "),
            ("a name moved to a new node", lambda: self.check(with_name_in(without(self.map, self.gone), NEW_NODE,
                                                                           self.gone)), 1, f"{GONE}\n  {self.gone} "),
            ("a name added to a node of the baseline",
             lambda: self.check(with_name_in(self.map, self.old_node, EXTRA), extra()), 1,
             f"check-abi: {EXTRA} added to {self.old_node}, a node of the baseline"),
            ("a name added in a new node", lambda: self.check(with_name_in(self.map, NEW_NODE, EXTRA), extra()), 0,
             f"check-abi: added: {EXTRA} in the new node {NEW_NODE}"),
            ("a function's type", lambda: self.check(self.map, self.compile(
                f"long {CHANGED_FUNCTION}(long p) {{ return p; }}\n", os.path.join(ROOT, "include"))), 1, BREAKS),
            ("a structure's layout", lambda: self.check(self.map, self.compile(
                f"#include <vorn_interface.h>\nint {CHANGED_FUNCTION}(struct {CHANGED_STRUCT} *p) "
                "{ return p != 0; }\n", self.header_with_a_member_more())), 1, BREAKS),
        ]
        for what, run, status, said in cases:
            with self.subTest(what):
                self.dir = tempfile.mkdtemp(dir=self.root)  # the case's build directory
                got, output = run()
                self.assertEqual(got, status, output)
                self.assertIn(said, output)


def skip_reason():
    if not shutil.which("abidiff") or not shutil.which("abidw"):
        return "abidiff is not installed (scripts/install-deps abigail-tools)"
    if not any(b".debug_info" in subprocess.run(["readelf", "-S", o], capture_output=True).stdout
               for o in OBJECTS[:1]):
        return "the library's objects carry no debug information (CMAKE_BUILD_TYPE=RelWithDebInfo)"
    return None


if __name__ == "__main__":
    ROOT, CC, SONAME, objects = sys.argv[1:5]
    OBJECTS = objects.split(";")
    MAP = os.path.join(ROOT, "src", "vorn_interface.map")
    BASELINE = os.path.join(ROOT, "abi", f"{SONAME}.abi")
    reason = skip_reason()
    if reason:
        print(f"skipped: {reason}")
        sys.exit(SKIPPED)
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
