#!/usr/bin/env python3
"""Fails when a dispatcher runs past 60 lines, or when a temporary is named `argN`.

A dispatcher is a function in dsp_device, ui, gui_widget or gui (sources and headers, not tests)
found by what it does, whatever its types are called:
  - a `std::visit` over any value (a message, an edit, a reply outcome, a command result);
  - a chain: two or more of `event_as<…>(x)`, `get_if<…>(&x)`, `holds_alternative<…>(x)` over one
    subject `x` (one variable, or one member path of it), in if/else or in a row;
  - a `switch` on a parameter (or a member of it) whose type's name ends in `Message`, `Action`
    or `Event` (`ui::Event`, `DeviceEvent`, `SDL_Event` alike): a switch over a plain number is
    no dispatch.
Such a function stays within 60 lines, opening and closing line included: its arms call named
handlers. The functions of NAMED are held to the same length although their dispatch is on a
shape the rule does not see or they draw rather than dispatch.

Usage: check_dispatch.py <source root> [--list]
(--list prints every dispatcher found with its length, long or not.)
"""
import dataclasses
import pathlib
import re
import sys

from check_namespaces import strip_code

LONGEST = 60
FOLDERS = ("dsp_device", "ui", "gui_widget", "gui")
SKIPPED_PARTS = {"tests", "testing", "fuzz"}
DISPATCH_TYPE = re.compile(r"(Message|Action|Event)$")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype",
                 "alignof", "noexcept", "requires", "static_assert", "co_return", "co_await"}
TRAILING_WORDS = {"const", "override", "final", "noexcept", "mutable", "&", "&&", "volatile"}
NAMED = {
    ("dsp_device/src/session/device_task.cpp", "Task::handle_command"),
    ("gui/widgets/src/widget/chart/chart.cpp", "ChartWidget::draw"),
}
# Dispatchers found by shape that are still long, each at the length it has: none may grow, and
# one split to 60 lines or fewer must leave the list (the check says so). Split them as the others
# were: each arm a named handler.
PENDING: dict[tuple[str, str], int] = {}
TEMPORARY = re.compile(r"[^A-Za-z0-9_](arg[0-9]+)[^A-Za-z0-9_]")


@dataclasses.dataclass
class Function:
    name: str
    first_line: int
    last_line: int
    body_start: int  # offset of the opening brace
    body_end: int  # offset of the closing brace
    parameters: str

    @property
    def lines(self) -> int:
        return self.last_line - self.first_line + 1


def matching(text: str, at: int, opening: str, closing: str, step: int) -> int:
    """The offset of the bracket that closes (step 1) or opens (step -1) the one at `at`."""
    depth = 0
    i = at
    while 0 <= i < len(text):
        if text[i] == opening:
            depth += 1
        elif text[i] == closing:
            depth -= 1
            if depth == 0:
                return i
        i += step
    return -1


def function_opened_by(text: str, brace: int) -> tuple[str, int] | None:
    """The function name and the offset of its opening parenthesis when the brace at `brace`
    opens a function body; None for a control statement, a lambda, a class or an initialiser."""
    i = brace - 1
    while True:
        while i >= 0 and text[i].isspace():
            i -= 1
        near = max(0, i - 80)
        word = re.search(r"(&&|&|[A-Za-z_][A-Za-z0-9_]*)$", text[near:i + 1])
        if word and word.group(1) in TRAILING_WORDS:
            i = near + word.start() - 1
            continue
        if i >= 0 and text[i] == ")":
            close = i
            opening = matching(text, close, ")", "(", -1)
            if opening < 0:
                return None
            window = max(0, opening - 300)
            before = re.search(r"([A-Za-z_][A-Za-z0-9_:~<>, ]*?)\s*$", text[window:opening])
            name = before.group(1).strip() if before else ""
            last = re.split(r"::|\s", name)[-1] if name else ""
            if last == "noexcept":  # noexcept(expression)
                i = window + before.start(1) - 1
                continue
            if not last or last in NOT_FUNCTIONS or text[window:opening].rstrip().endswith("]"):
                return None
            # A trailing return type: `auto f(x) -> T {` was skipped by the word loop when T is
            # one word; a longer one is rare enough here to leave.
            return name, opening
        return None


def find_functions(text: str) -> list[Function]:
    """Function definitions at namespace or class scope, each with its body's extent."""
    functions = []
    i = 0
    while True:
        brace = text.find("{", i)
        if brace < 0:
            return functions
        opened = function_opened_by(text, brace)
        if opened is None:
            i = brace + 1
            continue
        name, opening = opened
        end = matching(text, brace, "{", "}", 1)
        if end < 0:
            return functions
        name_at = text.rfind(name, 0, opening)
        line_start = text.rfind("\n", 0, name_at) + 1
        first_line = text.count("\n", 0, line_start) + 1
        close_paren = matching(text, opening, "(", ")", 1)
        functions.append(Function(name, first_line, text.count("\n", 0, end) + 1, brace, end,
                                  text[opening + 1:close_paren]))
        i = end + 1


def split_top_level(text: str, angles: bool = False) -> list[str]:
    """Splits at the commas outside brackets (and outside <> when `angles`, for declarations)."""
    opening, closing = ("(<[{", ")>]}") if angles else ("([{", ")]}")
    parts, depth, current = [], 0, []
    for c in text:
        if c in opening:
            depth += 1
        elif c in closing:
            depth -= 1
        if c == "," and depth == 0:
            parts.append("".join(current))
            current = []
        else:
            current.append(c)
    parts.append("".join(current))
    return parts


def dispatched_parameters(function: Function) -> list[str]:
    """Names of the parameters whose type's name ends in Message, Action or Event."""
    names = []
    for parameter in split_top_level(function.parameters, angles=True):
        parameter = parameter.split("=")[0]
        words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", parameter)
        words = [w for w in words if w not in ("const", "volatile")]
        if len(words) < 2:
            continue
        type_words = words[:-1]
        if DISPATCH_TYPE.search(type_words[-1]):
            names.append(words[-1])
    return names


def parameter_names(function: Function) -> list[str]:
    """Every parameter's name, whatever its type."""
    names = []
    for parameter in split_top_level(function.parameters, angles=True):
        words = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", parameter.split("=")[0])
        if len(words) >= 2:
            names.append(words[-1])
    return names


def dispatched_subjects(body: str, function: Function) -> set[str]:
    """What a dispatch may be over: the parameters, and the locals moved or copied out of one
    (`auto copy = std::move(event.value);`)."""
    names = set(parameter_names(function))
    for local in re.finditer(r"\b([A-Za-z_][A-Za-z0-9_]*)\s*(?:=\s*|\{\s*)(?:std::move\(\s*)?"
                             r"\*?([A-Za-z_][A-Za-z0-9_]*)\b", body):
        if local.group(2) in names:
            names.add(local.group(1))
    return names


def subject(name: str) -> str:
    """The parameter itself, a member of it, or it moved."""
    return rf"(?:std::move\(\s*)?&?\s*{name}\b"


def arms_of_visit(body: str, body_offset: int, text: str, names: set[str]) -> list[tuple[int, int]]:
    """The lambdas of every `std::visit` in the body over one of `names` (or a member of one)."""
    arms = []
    for visit in re.finditer(r"std::visit\s*\(", body):
        open_paren = body_offset + visit.end() - 1
        close_paren = matching(text, open_paren, "(", ")", 1)
        call = text[open_paren + 1:close_paren]
        visited = split_top_level(call)[1:]
        if not any(re.match(r"\s*" + subject(name), v) for v in visited for name in names):
            continue
        for lam in re.finditer(r"\]\s*\([^()]*(?:\([^()]*\)[^()]*)*\)[^{;]*\{", call):
            brace = open_paren + 1 + lam.end() - 1
            arms.append((brace, matching(text, brace, "{", "}", 1)))
        if not arms:
            arms.append((open_paren, close_paren))
    return arms


# An alternative test and its subject: `get_if<T>(&state.pending.value)` tests `state.pending.value`.
ALTERNATIVE_TEST = re.compile(r"\b(?:event_as|get_if|holds_alternative)\s*<[^;{]*?>\s*\(\s*"
                              r"(?:std::move\(\s*)?&?\s*([A-Za-z_][A-Za-z0-9_]*"
                              r"(?:\s*(?:\.|->)\s*[A-Za-z_][A-Za-z0-9_]*)*)\s*\)")


def arms_of_chain(body: str, body_offset: int, text: str, names: set[str]) -> list[tuple[int, int]]:
    """The branches of two or more alternative tests over one subject: one of `names` or a
    member path of one."""
    by_subject: dict[str, list[re.Match]] = {}
    for test in ALTERNATIVE_TEST.finditer(body):
        if re.split(r"\.|->", test.group(1))[0].strip() not in names:
            continue
        by_subject.setdefault(re.sub(r"\s+", "", test.group(1)), []).append(test)
    arms = []
    for found in by_subject.values():
        if len(found) < 2:
            continue
        for test in found:
            brace = text.find("{", body_offset + test.end())
            semicolon = text.find(";", body_offset + test.end())
            if brace >= 0 and (semicolon < 0 or brace < semicolon or
                               text[body_offset + test.end():brace].count(";") <= 1):
                arms.append((brace, matching(text, brace, "{", "}", 1)))
        arms = arms or [(0, 0)]
    return arms


def arms_of_switch(body: str, body_offset: int, text: str, name: str) -> list[tuple[int, int]]:
    arms = []
    for switch in re.finditer(r"switch\s*\(\s*" + subject(name), body):
        brace = text.find("{", body_offset + switch.end())
        end = matching(text, brace, "{", "}", 1)
        cases = [m.start() + brace for m in re.finditer(r"\b(?:case\b[^:]*|default\s*):(?!:)",
                                                         text[brace:end])]
        for start, stop in zip(cases, cases[1:] + [end]):
            arms.append((start, stop))
    return arms


def dispatch_shapes(text: str, function: Function) -> dict[str, list[tuple[int, int]]]:
    body = text[function.body_start:function.body_end + 1]
    shapes = {}
    names = dispatched_subjects(body, function)
    for shape, finder in (("visit", arms_of_visit), ("chain", arms_of_chain)):
        arms = finder(body, function.body_start, text, names)
        if arms:
            shapes.setdefault(shape, []).extend(arms)
    for name in dispatched_parameters(function):
        arms = arms_of_switch(body, function.body_start, text, name)
        if arms:
            shapes.setdefault("switch", []).extend(arms)
    return shapes


def sources(root: pathlib.Path):
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cpp", ".hpp") and not SKIPPED_PARTS & set(path.parts):
                yield path


def short_name(function: Function) -> str:
    return function.name.split()[-1]


def check(root: pathlib.Path, listing: bool) -> list[str]:
    faults = []
    seen = set()
    for path in sources(root):
        shown = path.relative_to(root).as_posix()
        original = path.read_text(encoding="utf-8")
        text = strip_code(original)
        for temporary in TEMPORARY.finditer(original):
            faults.append(f"{shown}: the temporary `{temporary.group(1)}` says nothing of what "
                          "it holds")
            break
        for function in find_functions(text):
            shapes = sorted(dispatch_shapes(text, function))
            named = (shown, short_name(function)) in NAMED
            if not shapes and not named:
                continue
            kinds = "+".join(shapes) if shapes else "named"
            if listing:
                print(f"{function.lines:4} {shown}:{function.first_line} {function.name} ({kinds})")
            pending = PENDING.get((shown, short_name(function)))
            if pending is not None and function.lines > LONGEST:
                seen.add((shown, short_name(function)))
                if function.lines > pending:
                    faults.append(f"{shown}:{function.first_line}: `{function.name}` dispatches "
                                  f"({kinds}) in {function.lines} lines, more than the {pending} "
                                  "it is pending at")
                continue
            if function.lines > LONGEST:
                faults.append(f"{shown}:{function.first_line}: `{function.name}` dispatches "
                              f"({kinds}) in {function.lines} lines, over {LONGEST}")
    for file, name in sorted(set(PENDING) - seen):
        if (root / file).is_file():
            faults.append(f"{file}: `{name}` is no long dispatcher now: take it out of PENDING")
    return faults


def main() -> int:
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(pathlib.Path(arguments[0]), "--list" in sys.argv)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    print(f"No argN temporaries; every dispatcher within {LONGEST} lines but the {len(PENDING)} "
          "pending")
    return 0


if __name__ == "__main__":
    sys.exit(main())
