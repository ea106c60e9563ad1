#!/usr/bin/env python3
"""Fails when a file's namespace does not follow its folder, or when a module path is gone.

Every library keeps its headers under include/<top>/ and its sources under src/; a file's folder
names its namespace: `dsp_device/src/session/device_task.cpp` and
`dsp_device/include/dsp_device/session/device_task.hpp` are in `dsp_device::session`. A file may
also hold a module of its own one level down, named by its file (`ui/canvas.hpp` in `ui::canvas`,
`text_editor_content.cpp` in `ui::widget::text_editor`), or a `detail` namespace there. A block
that only declares types ahead (`namespace ui::render { class SoftwareRenderer; }`) may name any
namespace.

Where a folder must differ from its namespace, the library's README lists it under the heading
"Namespace exceptions", one line each:
    - `src/screen/filter_editor/chart/`: `quorvane::widget::chart` (why)
A path ending in "/" covers the folder and all below it, otherwise the one file; a file may
then use any namespace the lines that cover it list, as if it were its folder's (or still its
folder's own). An exception that no file needs any more is a fault too, so the
list stays true.

Module paths: each one listed in the module paths file (the program's documented modules and
log targets, one a line; `a::b = c` when module a::b is namespace c), and every log target
found in the sources, must still be a namespace of the code or the module of a file (its
folder's namespace followed by the file's name).

A gui layer keeps no header at the top of include/quorvane/: each sits in the layer's own folder
(`quorvane/app/`, `quorvane/base/`, …), which adds no namespace, or in a module's folder, so
that an include line says which layer it reaches.

A folder with headers (`<lib>/include`, `gui/<layer>/include`) that the table below does not name
is a fault as well: a new library is one line of the table.

Usage: check_namespaces.py <source root> [<module paths file>] [--only <folder>,<folder>...]
(--only checks those rows of the table alone, for a small tree.)
"""
import dataclasses
import pathlib
import re
import sys


@dataclasses.dataclass(frozen=True)
class Library:
    folder: str  # relative to the source root
    namespace: str  # the top namespace of its include/<namespace-folder>/ and src/
    include: str | None = None  # header root below the folder; default include/<namespace>
    sources: tuple[str, ...] = ("src",)  # source roots below the folder, namespaced as include/
    # A gui layer's headers sit in include/quorvane/<layer>/ (or a module's own folder), so that
    # an include line names the layer it reaches; the layer folder adds no namespace.
    layer: str | None = None


# One line per library, lowest first.
LIBRARIES = [
    Library("support", "quorvane", sources=()),
    Library("unicode_text", "unicode_text"),
    Library("json", "json"),
    Library("async", "async"),
    Library("async/testing", "async::testing", include="include/async/testing", sources=()),
    Library("dsp", "dsp"),
    Library("dsp_protocol", "dsp_protocol"),
    Library("sharc_cycles", "sharc_cycles"),
    Library("polyline", "polyline"),
    Library("dsp_device", "dsp_device"),
    Library("dsp_device/testing", "dsp_device::testing", include="include/dsp_device/testing"),
    Library("ui", "ui"),
    Library("gui_widget", "gui_widget"),
    Library("gui/base", "quorvane", layer="base"),
    Library("gui/widgets", "quorvane", layer="widgets"),
    Library("gui/screens", "quorvane", layer="screens"),
    Library("gui/app", "quorvane", layer="app"),
    Library("gui/main", "quorvane", include="", sources=(".",)),
]

SUFFIXES = {".hpp", ".cpp", ".h"}
# Namespaces of other projects that our files open to specialise their templates.
FOREIGN = {"std", "fmt", "tl", "asio", "toml", "testing", "benchmark"}
EXCEPTION_LINE = re.compile(r"^\s*[-*]\s*`([^`]+)`\s*:\s*`([A-Za-z_][\w:]*)`")
TOKEN = re.compile(r"(?:inline\s+)?namespace\s+([A-Za-z_][\w:]*)?\s*\{|[{}]")
FORWARD_ONLY = re.compile(r"^(?:\s*(?:struct|class|union|enum(?:\s+class)?)\s+\w+(?:\s*:\s*[\w:]+)?\s*;)*\s*$")
LOG_TARGET = re.compile(r'\b\w*target\w*(?:\[\])?\s*=\s*"([a-z_]+(?:::[a-z_]+)+)"'
                        r'|log::(?:error|warn|info|debug|trace)\(\s*"([a-z_]+(?:::[a-z_]+)+)"')


def strip_code(text: str) -> str:
    """The text without comments, string and character literals (their length kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            open_paren = text.find("(", i)
            delimiter = ")" + text[i + 2:open_paren] + '"'
            j = text.find(delimiter, open_paren)
            j = n if j < 0 else j + len(delimiter)
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            out.append(c)
            i += 1
            continue
        out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
        i = j
    return "".join(out)


def outer_namespaces(text: str) -> list[tuple[str, int]]:
    """The named namespaces opened at file scope (full names) with their line, skipping blocks
    that only declare types ahead."""
    code = strip_code(text)
    stack = []  # per open brace: (full namespace name or None, start offset)
    found = []
    for match in TOKEN.finditer(code):
        token = match.group(0)
        if token == "}":
            if stack:
                name, start, line = stack.pop()
                if line and not FORWARD_ONLY.match(code[start:match.start()]):
                    found.append((name, line))
            continue
        if token == "{":
            stack.append((None, match.end(), 0))
            continue
        name = match.group(1)
        line = code.count("\n", 0, match.start()) + 1 if name and not stack else 0
        stack.append((name, match.end(), line))
    return found


def folder_namespace(top: str, parts: tuple[str, ...]) -> str:
    return "::".join((top,) + tuple(p for p in parts if p not in (".", "")))


def allowed(namespace: str, folder_ns: str, stem: str) -> bool:
    if namespace == folder_ns or namespace.split("::")[0] in FOREIGN:
        return True
    if not namespace.startswith(folder_ns + "::"):
        return False
    rest = namespace[len(folder_ns) + 2:]
    return "::" not in rest and (rest == "detail" or stem == rest or stem.startswith(rest + "_"))


def covers(key: str, relative: str) -> bool:
    return relative == key or (key.endswith("/") and relative.startswith(key))


def read_exceptions(readme: pathlib.Path) -> list[tuple[str, str, int]]:
    if not readme.is_file():
        return []
    lines = readme.read_text().splitlines()
    exceptions, inside = [], False
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            inside = line.lstrip("#").strip().lower().startswith("namespace exceptions")
            continue
        match = EXCEPTION_LINE.match(line) if inside else None
        if match:
            exceptions.append((match.group(1), match.group(2), number))
    return exceptions


@dataclasses.dataclass
class Scan:
    faults: list[str] = dataclasses.field(default_factory=list)
    namespaces: set[str] = dataclasses.field(default_factory=set)
    modules: set[str] = dataclasses.field(default_factory=set)
    log_targets: dict[str, str] = dataclasses.field(default_factory=dict)


def scan_library(root: pathlib.Path, library: Library, scan: Scan) -> None:
    base = root / library.folder
    if not base.is_dir():
        scan.faults.append(f"{library.folder}: the library's folder is missing")
        return
    top_folder = library.namespace.split("::")[0]
    include = f"include/{top_folder}" if library.include is None else library.include
    readme = base / "README.md"
    exceptions = read_exceptions(readme)
    used = set()
    roots = ([include] if include else []) + list(library.sources)
    for root_name in roots:
        source_root = base / root_name
        if not source_root.is_dir():
            continue
        for path in sorted(source_root.rglob("*")):
            if path.suffix not in SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(base).as_posix()
            # A nested library (dsp_device/testing) is checked on its own line.
            if any(other.folder != library.folder and other.folder.startswith(library.folder + "/")
                   and (root / other.folder) in path.parents for other in LIBRARIES):
                continue
            parts = path.parent.relative_to(source_root).parts
            if library.layer and root_name == include:
                if not parts:
                    scan.faults.append(f"{library.folder}/{relative}: a header of the layer sits "
                                       f"at the top of {include}/, not in {library.layer}/ or a "
                                       "module's folder")
                elif parts[0] == library.layer:
                    parts = parts[1:]
            plain_ns = folder_namespace(library.namespace, parts)
            # The file's own line is its folder namespace for module paths; a deeper folder's
            # line wins over a wider one's. The file may use any namespace its lines list.
            covering = sorted(((len(key) + (1000 if relative == key else 0), namespace, number)
                               for key, namespace, number in exceptions if covers(key, relative)),
                              reverse=True)
            folder_ns = covering[0][1] if covering else plain_ns
            text = path.read_text(errors="replace")
            scan.modules.add(f"{folder_ns}::{path.stem}")
            for namespace, line in outer_namespaces(text):
                parts = namespace.split("::")
                scan.namespaces.update("::".join(parts[:n]) for n in range(1, len(parts) + 1))
                if allowed(namespace, plain_ns, path.stem):
                    continue
                granted = [number for _, listed, number in covering
                           if allowed(namespace, listed, path.stem)]
                used.update(granted)
                if not granted:
                    scan.faults.append(f"{library.folder}/{relative}:{line}: namespace {namespace} "
                                       f"does not follow its folder ({folder_ns})")
            for match in LOG_TARGET.finditer(text):
                target = match.group(1) or match.group(2)
                scan.log_targets.setdefault(target, f"{library.folder}/{relative}")
    for key, namespace, number in exceptions:
        if number not in used:
            scan.faults.append(f"{library.folder}/README.md:{number}: the exception for `{key}` "
                               f"({namespace}) covers no file that needs it")


LIBRARY_CALL = re.compile(r"\bquorvane_library\(\s*([A-Za-z_]\w*)([^)]*)\)")
MAY_USE = re.compile(r"\*\*May use:\*\*(.*?)(?:\n\s*\n|\Z)", re.S)


def check_may_use(root: pathlib.Path, scan: Scan) -> None:
    """A top library's README names under "May use" exactly the project libraries its CMake
    target links (public or private): the line is what a newcomer reads before adding an include."""
    cmake_files = sorted(root.glob("*/CMakeLists.txt"))
    calls = {}
    for cmake in cmake_files:
        for call in LIBRARY_CALL.finditer(cmake.read_text(errors="replace")):
            calls[call.group(1)] = (cmake.parent, call.group(2))
    for name, (folder, arguments) in sorted(calls.items()):
        readme = folder / "README.md"
        if folder.name != name or not readme.is_file():
            continue
        words = set(re.findall(r"[A-Za-z_]\w*", re.sub(r"#[^\n]*", "", arguments)))
        linked = {other for other in calls if other != name and other in words}
        text = readme.read_text(errors="replace")
        line = MAY_USE.search(text)
        if line is None:
            scan.faults.append(f"{name}/README.md: no \"**May use:**\" line")
            continue
        number = text.count("\n", 0, line.start()) + 1
        named = {other for other in calls if other != name and f"`{other}`" in line.group(1)}
        for missing in sorted(linked - named):
            scan.faults.append(f"{name}/README.md:{number}: \"May use\" omits `{missing}`, "
                               f"which {name}/CMakeLists.txt links")
        for extra in sorted(named - linked):
            scan.faults.append(f"{name}/README.md:{number}: \"May use\" names `{extra}`, "
                               f"which {name}/CMakeLists.txt does not link")


def module_present(module: str, scan: Scan) -> bool:
    return module in scan.namespaces or module in scan.modules


def main() -> int:
    arguments = sys.argv[1:]
    only = None
    if "--only" in arguments:
        at = arguments.index("--only")
        only = set(arguments[at + 1].split(","))
        del arguments[at:at + 2]
    root = pathlib.Path(arguments[0]).resolve()
    paths_file = pathlib.Path(arguments[1]) if len(arguments) > 1 else None
    scan = Scan()
    for library in LIBRARIES:
        if only is None or library.folder in only:
            scan_library(root, library, scan)
    check_may_use(root, scan)
    # A library the table does not name would go unchecked.
    known = {library.folder for library in LIBRARIES}
    for include in sorted(list(root.glob("*/include")) + list(root.glob("gui/*/include"))):
        folder = include.parent.relative_to(root).as_posix()
        if folder not in known and (only is None or folder in only):
            scan.faults.append(f"{folder}: a library with headers that the table of "
                               f"check_namespaces.py does not name")
    required, aliases = {}, {}
    if paths_file is not None:
        for number, line in enumerate(paths_file.read_text().splitlines(), 1):
            entry = line.split("#", 1)[0].split()
            if len(entry) == 3 and entry[1] == "=":
                aliases[entry[0]] = entry[2]
                entry = entry[:1]
            if entry:
                required.setdefault(entry[0], f"{paths_file.name}:{number}")
    for target, where in scan.log_targets.items():
        required.setdefault(target, f"{where} (log target)")
    for module, where in sorted(required.items()):
        if not module_present(aliases.get(module, module), scan):
            scan.faults.append(f"{where}: module path {module} is no namespace of the code")
    for fault in scan.faults:
        print(fault)
    return 1 if scan.faults else 0


if __name__ == "__main__":
    sys.exit(main())
