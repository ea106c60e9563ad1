#!/usr/bin/env python3
"""The format check on a small tree: it passes a formatted tree and refuses one with a file whose
includes are out of order (the drift a move of headers leaves), naming that file alone; files in
build folders are not the tree's.

Usage: check_format_test.py <check_format.py> <.clang-format> <clang-format program>
"""
import pathlib
import shutil
import subprocess
import sys
import tempfile

FORMATTED = "#include <vector>\n\n#include <ui/widget.hpp>\n\nint main() {\n    return 0;\n}\n"
OUT_OF_ORDER = "#include <ui/widget.hpp>\n#include <vector>\n\nint main() {\n    return 0;\n}\n"


def run(check: str, style: str, program: str, files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        shutil.copy(style, root / ".clang-format")
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        return subprocess.run([sys.executable, check, str(root), program],
                              capture_output=True, text=True, check=False)


def main() -> int:
    check, style, program = sys.argv[1:4]
    failures = []
    tree = {"ui/src/a.cpp": FORMATTED, "ui/include/ui/a.hpp": "#pragma once\n",
            "build/gui/generated.cpp": OUT_OF_ORDER}
    good = run(check, style, program, tree)
    if good.returncode != 0 or "Each of 2 C++ files" not in good.stdout:
        failures.append(f"the formatted tree: exit {good.returncode}\n{good.stdout}{good.stderr}")
    bad = run(check, style, program, {**tree, "gui/base/src/b.cpp": OUT_OF_ORDER})
    expected = "gui/base/src/b.cpp: not as clang-format 14 writes it"
    if bad.returncode != 1 or expected not in bad.stderr or "generated" in bad.stderr:
        failures.append(f"includes out of order: exit {bad.returncode}, expected\n  {expected}\n"
                        f"alone, got:\n{bad.stderr}")
    missing = run(check, style, "/nonexistent/clang-format-14", tree)
    if missing.returncode != 1:
        failures.append(f"no clang-format: exit {missing.returncode}, expected 1")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print("The check passes the formatted tree and refuses includes out of order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
