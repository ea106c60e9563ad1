#!/usr/bin/env python3
"""The registration check on a small tree: it passes when every test file is registered and
refuses the tree with one left out, naming that file.

Usage: check_tests_registered_test.py <check_tests_registered.py>
"""
import pathlib
import subprocess
import sys
import tempfile

# The last two are no tests: a support library's source and a fixture tree's file.
FILES = ["gui/app/tests/menus_test.cpp", "gui/tests/e2e/plug_test.cpp", "ui/tests/layout_test.cpp",
         "ui/tests/support/window_test.cpp", "gui/tests/data/tree/base/tests/thing_test.cpp"]


def run(check: str, registered: list[str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        for name in FILES:
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text("int x;\n")
        listing = root / "registered.txt"
        listing.write_text("".join(f"{root / name}\n" for name in registered))
        return subprocess.run([sys.executable, check, str(root), str(listing)],
                              capture_output=True, text=True, check=False)


def main() -> int:
    check = sys.argv[1]
    failures = []
    tests = FILES[:3]
    good = run(check, tests)
    if good.returncode != 0:
        failures.append(f"the registered tree was refused:\n{good.stderr}")
    for left_out in tests:
        bad = run(check, [name for name in tests if name != left_out])
        expected = f"{left_out}: no quorvane_test compiles it"
        if bad.returncode != 1 or expected not in bad.stderr:
            failures.append(f"{left_out} left out: exit {bad.returncode}, expected\n  {expected}\n"
                            f"got:\n{bad.stderr}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print(f"The check passes the registered tree and refuses each of {len(tests)} left out")
    return 0


if __name__ == "__main__":
    sys.exit(main())
