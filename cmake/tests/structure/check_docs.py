#!/usr/bin/env python3
"""Checks that the READMEs and `make help` say what the tree does:
  check_docs.py <source folder>
- every log line a README quotes with its source location (`<file>:<line>: <message>`) names the
  line of the call that writes that message;
- `make help` lists every target the Makefile defines, one line each, and only those."""

import pathlib
import re
import subprocess
import sys

from source_tree import source_files

LOCATION = re.compile(r"\s([a-z_]+(?:/[A-Za-z0-9_.]+)+\.(?:cpp|hpp)):(\d+): (.+?)(?= [a-z_]+=|$)")


def quoted_locations(root: pathlib.Path) -> list[str]:
    faults = []
    for readme in source_files(root, lambda name: name == "README.md"):
        for number, line in enumerate(readme.read_text(encoding="utf-8").splitlines(), 1):
            for match in LOCATION.finditer(line):
                path, at, message = match.group(1), int(match.group(2)), match.group(3)
                where = f"{readme.relative_to(root)}:{number}"
                source = root / path
                if not source.is_file():
                    faults.append(f"{where}: quotes {path}, which does not exist")
                    continue
                lines = source.read_text(encoding="utf-8").splitlines()
                # The call starts on the line named; its message may follow on the next ones.
                call = " ".join(lines[at - 1:at + 2]) if 0 < at <= len(lines) else ""
                if f'"{message}"' not in call:
                    found = [i for i, text in enumerate(lines, 1) if f'"{message}"' in text]
                    faults.append(f"{where}: {path}:{at} does not write \"{message}\""
                                  f" (it is written at line {', '.join(map(str, found)) or 'none'})")
    return faults


def help_targets(root: pathlib.Path) -> list[str]:
    makefile = (root / "Makefile").read_text(encoding="utf-8")
    defined = set(re.findall(r"^([a-z][a-z_-]*):", makefile, re.MULTILINE))
    listed = subprocess.run(["make", "-s", "-C", str(root), "help"], check=True,
                            capture_output=True, text=True).stdout.splitlines()
    faults = []
    named = []
    for line in listed:
        words = line.split()
        if len(words) < 2 or words[0] != "make":
            faults.append(f"make help: a line that names no target: {line!r}")
            continue
        # The first line is plain `make`.
        named.append("all" if words[1] not in defined and line.startswith("make  ") else words[1])
    for target in sorted(defined - set(named)):
        faults.append(f"make help does not list `make {target}`")
    for target in sorted(set(named) - defined):
        faults.append(f"make help lists `make {target}`, which the Makefile does not define")
    if len(named) != len(set(named)):
        faults.append("make help lists a target twice")
    return faults


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = quoted_locations(root) + help_targets(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
