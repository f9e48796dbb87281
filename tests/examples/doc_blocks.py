# SPDX-License-Identifier: MIT
"""Every code block of docs/event-loops.md marked with its file is in that file as it is.

    doc_blocks.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

BLOCK = re.compile(r"<!-- from: (\S+) -->\n```c\n(.*?)```", re.DOTALL)
LOOPS = {"examples/glib_loop.c", "examples/libevent_loop.c", "examples/sd_event_loop.c"}


def main() -> int:
    root = Path(sys.argv[1])
    blocks = BLOCK.findall((root / "docs" / "event-loops.md").read_text())
    failures = [f"{name}: a block is not in the file:\n{code}" for name, code in blocks
                if code not in (root / name).read_text()]
    failures += [f"{name}: no block of it" for name in sorted(LOOPS - {name for name, _ in blocks})]
    for failure in failures:
        print(failure)
    print(f"{len(blocks)} blocks checked")
    return 1 if failures else 0


sys.exit(main())
