#!/usr/bin/env python3
"""Fails when a source or test of one gui layer includes a header of a layer above it.

The layers, lowest first: base, widgets, screens, app, main. Each holds include/ (its public
headers), src/ and tests/ (with tests/support/, its test support); a header belongs to the layer
whose include/ or tests/support/ holds it. Also fails on a source file standing outside the layer
folders (besides the whole-program tests, fuzz targets and the notices).
Usage: check_layers.py <gui folder>
"""
import pathlib
import re
import sys

LAYERS = ["base", "widgets", "screens", "app", "main"]
OTHER_FOLDERS = {"tests", "fuzz", "notices"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".in"}


def main() -> int:
    gui = pathlib.Path(sys.argv[1]).resolve()
    owner = {}  # header path as included -> layer rank
    support = {}  # test support header name (included in quotes) -> layer rank
    for rank, layer in enumerate(LAYERS):
        include_root = gui / layer / "include"
        for header in include_root.rglob("*"):
            if header.is_file():
                owner[header.relative_to(include_root).as_posix()] = rank
        for header in (gui / layer / "tests" / "support").glob("*"):
            if header.is_file():
                support[header.name] = rank
    faults = []
    for path in sorted(gui.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        top = path.relative_to(gui).parts[0]
        if top in OTHER_FOLDERS:
            continue
        if top not in LAYERS:
            faults.append(f"{path.relative_to(gui)}: outside the layer folders")
            continue
        rank = LAYERS.index(top)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match is None:
                continue
            quote, name = match.groups()
            if quote == '"':
                above = support.get(name)
                if not (path.parent / name).exists() and above is not None and above > rank:
                    faults.append(f"{path.relative_to(gui)}:{number}: includes \"{name}\" of the "
                                  f"test support of layer {LAYERS[above]}, above {top}")
                    continue
                target = (path.parent / name).resolve()
                if not target.exists():
                    target = (gui / top / "src" / name).resolve()
                # Tests name private headers from the gui folder ("base/src/..."): those of their
                # own layer and below only.
                from_root = (gui / name).resolve()
                if not target.exists() and from_root.exists():
                    root_top = from_root.relative_to(gui).parts[0]
                    if root_top in LAYERS and LAYERS.index(root_top) > rank:
                        faults.append(f"{path.relative_to(gui)}:{number}: includes \"{name}\" "
                                      f"from the folder of layer {root_top}, above {top}")
                    continue
                try:
                    target_top = target.relative_to(gui).parts[0]
                except ValueError:
                    continue  # outside gui/
                if target_top in LAYERS and target_top != top:
                    faults.append(f"{path.relative_to(gui)}:{number}: includes \"{name}\" "
                                  f"from the folder of layer {target_top}")
                continue
            above = owner.get(name)
            if above is not None and above > rank:
                faults.append(f"{path.relative_to(gui)}:{number}: includes <{name}> of layer "
                              f"{LAYERS[above]}, above {top}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
