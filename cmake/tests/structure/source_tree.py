"""The source tree's files, for the structure checks.

The walk never enters a hidden folder, a `build*` folder at the root or a `build` folder below it:
build folders hold the scratch folders that running tests create and remove, and a walk into one
fails when a test removes it under the walk.
"""
import os
import pathlib
from typing import Callable, Iterator


def skipped_folder(name: str, at_root: bool) -> bool:
    return name.startswith(".") or name == "build" or (at_root and name.startswith("build"))


def source_files(root: pathlib.Path, wanted: Callable[[str], bool]) -> Iterator[pathlib.Path]:
    """The files under root whose name is wanted, in a stable order."""
    for folder, folders, names in os.walk(root):
        at_root = pathlib.Path(folder) == root
        folders[:] = sorted(name for name in folders if not skipped_folder(name, at_root))
        for name in sorted(names):
            if wanted(name):
                yield pathlib.Path(folder) / name
