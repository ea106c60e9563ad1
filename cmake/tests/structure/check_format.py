#!/usr/bin/env python3
"""Fails when a C++ file is not as clang-format 14 (`.clang-format`) would write it, naming each
such file: `make format` must find nothing to rewrite.

Usage: check_format.py <source root> <clang-format program>
The files are those `make format` formats, git's tracked `*.hpp` and `*.cpp`; outside a git
checkout, every such file under the root outside hidden and build folders.
"""
import concurrent.futures
import pathlib
import re
import subprocess
import sys

from source_tree import source_files

# Files a clang-format run is given at once, and the runs at a time (the suite runs beside it).
BATCH = 64
RUNS = 4
VIOLATION = re.compile(r"^(.+?):\d+:\d+: (?:error|warning): code should be clang-formatted")


def tracked_files(root: pathlib.Path) -> list[pathlib.Path] | None:
    def git(*words: str) -> bytes:
        return subprocess.run(["git", "-C", str(root), *words], capture_output=True,
                              check=True).stdout
    try:
        # Only the root of a checkout: a tree inside another one's untracked folder is not it.
        if pathlib.Path(git("rev-parse", "--show-toplevel").decode().strip()).resolve() != root:
            return None
        listed = git("ls-files", "-z", "*.hpp", "*.cpp")
    except (OSError, subprocess.CalledProcessError):
        return None
    return [root / name for name in listed.decode().split("\0") if name]


def unformatted(program: str, batch: list[pathlib.Path]) -> tuple[set[str], str]:
    run = subprocess.run([program, "--dry-run", "--Werror", *map(str, batch)],
                         capture_output=True, text=True, check=False)
    named = {match.group(1) for line in run.stderr.splitlines()
             if (match := VIOLATION.match(line))}
    # A failure that names no file (an unreadable .clang-format, say) must not pass as clean.
    trouble = run.stderr if run.returncode != 0 and not named else ""
    return named, trouble


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    program = sys.argv[2]
    try:
        version = subprocess.run([program, "--version"], capture_output=True, text=True,
                                 check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print(f"{program}: no clang-format to run (scripts/setup installs it)", file=sys.stderr)
        return 1
    if not re.search(r"version 14\.", version):
        print(f".clang-format is written for clang-format 14, and {program} is: {version}",
              file=sys.stderr)
        return 1
    files = tracked_files(root)
    if files is None:
        files = source_files(root, lambda name: name.endswith((".hpp", ".cpp")))
    files = sorted(path for path in files if path.is_file())
    batches = [files[i:i + BATCH] for i in range(0, len(files), BATCH)]
    named: set[str] = set()
    troubles = []
    with concurrent.futures.ThreadPoolExecutor(RUNS) as pool:
        for found, trouble in pool.map(lambda batch: unformatted(program, batch), batches):
            named |= found
            if trouble:
                troubles.append(trouble)
    for trouble in troubles:
        print(trouble, file=sys.stderr)
    for name in sorted(named):
        shown = pathlib.Path(name).resolve().relative_to(root).as_posix()
        print(f"{shown}: not as clang-format 14 writes it (clang-format-14 -i {shown})",
              file=sys.stderr)
    if named or troubles:
        return 1
    print(f"Each of {len(files)} C++ files is as clang-format 14 writes it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
