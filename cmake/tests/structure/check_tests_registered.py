#!/usr/bin/env python3
"""Fails when a `*_test.cpp` of a library is compiled into no registered test: a test file that
no quorvane_test names would never run, and nothing else would say so.

Usage: check_tests_registered.py <source root> <registered sources file>
(the file lists, a line each, the absolute path of every source a quorvane_test compiles.)
"""
import pathlib
import sys

from source_tree import source_files

# Not tests: fuzz targets, the files of a test's fixture tree (data/), and the sources of test
# support libraries (support/), whatever they are called.
SKIPPED_PARTS = {"fuzz", "data", "support"}


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    registered = {pathlib.Path(line).resolve()
                  for line in pathlib.Path(sys.argv[2]).read_text().splitlines() if line}
    found = [path for path in source_files(root, lambda name: name.endswith("_test.cpp"))
             if not SKIPPED_PARTS & set(path.relative_to(root).parts[:-1])]
    missing = [path for path in found if path.resolve() not in registered]
    for path in missing:
        print(f"{path.relative_to(root).as_posix()}: no quorvane_test compiles it, so it never "
              "runs", file=sys.stderr)
    if missing:
        return 1
    print(f"Each of {len(found)} test files is compiled into a registered test")
    return 0


if __name__ == "__main__":
    sys.exit(main())
