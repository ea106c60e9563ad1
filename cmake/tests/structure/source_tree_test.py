#!/usr/bin/env python3
"""The structure checks' walk on a small tree: it finds the wanted files outside hidden and
build folders and never opens a folder inside one, where running tests remove scratch folders
under the walk.

Usage: source_tree_test.py <folder of source_tree.py>
"""
import os
import pathlib
import sys
import tempfile

FOUND = ["README.md", "ui/README.md", "ui/tests/layout_test.cpp", "ui/build_font/README.md"]
# The folders the walk may open: the root and those on the way to a file it finds.
OPENED = sorted({parent.as_posix() for name in FOUND
                 for parent in pathlib.PurePosixPath(name).parents})
NOT_FOUND = ["build/README.md", "build/test_homes_scratch/x/README.md", "build-asan/ui/README.md",
             "ui/build/README.md", ".git/README.md", "ui/.cache/README.md", "ui/NOTREADME.txt"]


def main() -> int:
    sys.path.insert(0, sys.argv[1])
    import source_tree

    opened = []
    real_scandir = os.scandir

    def recording_scandir(path="."):
        opened.append(pathlib.Path(path))
        return real_scandir(path)

    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        for name in FOUND + NOT_FOUND:
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text("x\n")
        os.scandir = recording_scandir
        try:
            found = [path.relative_to(root).as_posix() for path in
                     source_tree.source_files(root, lambda name: name in ("README.md",
                                                                          "layout_test.cpp"))]
        finally:
            os.scandir = real_scandir
        opened = sorted({path.relative_to(root).as_posix() for path in opened})

    failures = []
    if sorted(found) != sorted(FOUND):
        failures.append(f"found {sorted(found)}, expected {sorted(FOUND)}")
    if opened != OPENED:
        failures.append(f"the walk opened {opened}, expected only {OPENED}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print(f"The walk finds {len(FOUND)} files and opens no hidden or build folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
