# SPDX-License-Identifier: MIT
"""Every source file carries the project's licence as an SPDX line: the first
line, or the second after a script's shebang, in the file's own comment form.
JSON, data, generated files (the ABI baseline, the symbols file) and the
fuzz corpus are exempt."""
import os
import unittest

SOURCE = os.environ.get("VORN_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
TAG = "SPDX-License-Identifier: MIT"

# A file's comment form, by its name's ending, then by its whole name.
BY_SUFFIX = {
    ".c": "// ", ".cpp": "// ", ".h": "// ", ".js": "// ",
    ".py": "# ", ".sh": "# ", ".cmake": "# ", ".toml": "# ",
    ".lua": "-- ", ".css": "/* ", ".map": "/* ", ".html": "<!-- ", ".1": '.\\" ',
}
BY_NAME = {"CMakeLists.txt": "# ", "Makefile": "# ", "postinst": "# ", "prerm": "# ",
           "vorn.pc.in": "# ", "vorn_interface.pc.in": "# ", "vorn_interfaceConfig.cmake.in": "# ",
           "rpcd-plugin.in": "# "}
CLOSING = {"/* ": " */", "<!-- ": " -->"}
SKIP_DIRS = {".git", "corpus", "node_modules", "__pycache__"}


def comment_form(path):
    """The prefix a licence line takes in path, or None for a file that needs none."""
    name = os.path.basename(path)
    if name in BY_NAME:
        return BY_NAME[name]
    for suffix, prefix in BY_SUFFIX.items():
        if name.endswith(suffix):
            return prefix
    if "." not in name:
        with open(path, "rb") as f:
            first = f.readline()
        if first.startswith(b"#!"):
            return "-- " if b"lua" in first else "# "
    return None


def licence_line(prefix):
    return prefix + TAG + CLOSING.get(prefix, "")


def sources(root):
    """Every file under root that can carry the line, outside build trees."""
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")
                   and not os.path.exists(os.path.join(top, d, "CMakeCache.txt"))]
        for name in files:
            path = os.path.join(top, name)
            prefix = comment_form(path)
            if prefix is not None:
                yield path, prefix


def carries_line(path, prefix):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()[:3]
    if lines and lines[0].startswith("#!"):
        lines = lines[1:]
    if lines and lines[0].lower().startswith("<!doctype"):
        lines = lines[1:]
    return bool(lines) and lines[0] == licence_line(prefix)


class Licence(unittest.TestCase):
    def test_the_licence_file_is_mit(self):
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("MIT License"))

    def test_every_source_carries_its_spdx_line(self):
        missing = [os.path.relpath(p, SOURCE) for p, prefix in sources(SOURCE) if not carries_line(p, prefix)]
        self.assertEqual(missing, [], "files without the line " + TAG)

    def test_a_file_without_the_line_is_found(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            for name, text in {"a.cpp": "int a;\n", "b.py": "#!/usr/bin/env python3\nx = 1\n",
                               "c.css": "/* SPDX-License-Identifier: MIT */\n"}.items():
                with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                    f.write(text)
            self.assertEqual(sorted(os.path.basename(p) for p, prefix in sources(d) if not carries_line(p, prefix)),
                             ["a.cpp", "b.py"])


if __name__ == "__main__":
    unittest.main()
