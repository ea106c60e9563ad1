#!/usr/bin/env python3
"""The dispatch check on small trees: it passes short dispatchers and long functions that do not
dispatch on a message, action or event, and refuses a long dispatcher of each shape and a
temporary named by number, naming the file, the line and the shape.

Usage: check_dispatch_test.py <check_dispatch.py>
"""
import importlib.util
import pathlib
import subprocess
import sys
import tempfile

FILLER = "".join(f"    total += {n};\n" for n in range(60))


def long_function(opening: str, dispatch: str) -> str:
    return f"{opening} {{\n    int total = 0;\n{dispatch}{FILLER}    return total;\n}}\n"


VISIT = "    std::visit(Overloaded{[&](A::One& m) { on_one(m); }}, message.value);\n"
CHAIN_EVENT_AS = ("    if (const auto* p = event_as<Pressed>(event)) {\n        on_press(*p);\n    }\n"
                  "    if (const auto* r = event_as<Released>(event)) {\n        on_release(*r);\n"
                  "    }\n")
CHAIN_GET_IF = ("    if (auto* a = std::get_if<Action::Open>(&action.value)) {\n        open(*a);\n"
                "    } else if (auto* c = std::get_if<Action::Close>(&action.value)) {\n"
                "        close(*c);\n    }\n")
CHAIN_HOLDS = ("    if (std::holds_alternative<Attached>(event)) {\n        attach();\n    }\n"
               "    if (std::holds_alternative<Detached>(event)) {\n        detach();\n    }\n")
SWITCH = "    switch (e.type) {\n    case 1:\n        break;\n    default:\n        break;\n    }\n"

# Trees the check must pass: a short visit, and long functions outside the rule (a visit over a
# value the function makes itself, a single get_if that is no chain, a switch over a plain number,
# a test file).
GOOD = {
    "gui/app/src/short.cpp":
        "ui::Task update(Message message) {\n" + VISIT + "    return {};\n}\n",
    "gui/base/src/writer.cpp":
        long_function("std::string write_value(int seed)",
                      "    std::visit(Overloaded{[&](int i) { out(i); }}, make_value());\n"),
    "ui/src/widget/single.cpp":
        long_function("void Single::update(const Event& event)",
                      "    if (const auto* p = event_as<Pressed>(event)) {\n        go(*p);\n    }\n"),
    "dsp_device/src/plain_switch.cpp":
        long_function("int kind_of(int code)", "    switch (code) {\n    case 1:\n        break;\n    }\n"),
    "gui/app/tests/long_test.cpp":
        long_function("void drive(Message message)", VISIT),
}

# One fault a row: the file, the source, and the words its report must hold.
BAD = [
    ("gui/app/src/visit.cpp", long_function("ui::Task AppState::update(Message message)", VISIT),
     "gui/app/src/visit.cpp:1: `ui::Task AppState::update` dispatches (visit) in 65 lines, over 60"),
    ("ui/src/widget/chain.cpp",
     long_function("void Button::update(ui::Tree& tree, const Event& event, Layout layout)",
                   CHAIN_EVENT_AS),
     "ui/src/widget/chain.cpp:1: `void Button::update` dispatches (chain)"),
    ("gui/screens/src/get_if.cpp",
     long_function("Update routed(State& state, RoutedAction action)", CHAIN_GET_IF),
     "gui/screens/src/get_if.cpp:1: `Update routed` dispatches (chain)"),
    ("dsp_device/src/holds.cpp",
     long_function("void track(const DeviceEvent& event) const", CHAIN_HOLDS),
     "dsp_device/src/holds.cpp:1: `void track` dispatches (chain)"),
    ("ui/src/platform/switch.cpp", long_function("void Loop::handle(SDL_Event& e)", SWITCH),
     "ui/src/platform/switch.cpp:1: `void Loop::handle` dispatches (switch)"),
    ("gui_widget/src/numbered.cpp", "int keep(int arg7) {\n    return arg7;\n}\n",
     "gui_widget/src/numbered.cpp: the temporary `arg7`"),
    # Shapes the check once missed, its dispatch found whatever the types are called: a visit over
    # an edit, over a reply outcome, over a member of the state, over a moved copy of a
    # parameter, and a chain over a member path of one.
    ("ui/src/widget/edit.cpp",
     long_function("void Content::apply(const Edit& edit)",
                   "    std::visit(Overloaded{[&](const Edit::Insert& i) { insert(i); }}, "
                   "edit.value);\n"),
     "ui/src/widget/edit.cpp:1: `void Content::apply` dispatches (visit) in 65 lines, over 60"),
    ("gui/screens/src/reply.cpp",
     long_function("RecoveryUpdate handle_reply(RecoveryMode& state, ReplyOutcome outcome,\n"
                   "                            const CommandKind& kind)",
                   "    return std::visit(Overloaded{[&](O::Done&) { return done(state); }},\n"
                   "                      outcome.value);\n"),
     "gui/screens/src/reply.cpp:1: `RecoveryUpdate handle_reply` dispatches (visit)"),
    ("gui/screens/src/modal.cpp",
     long_function("RecoveryUpdate handle_modal(RecoveryMode& state, std::uint8_t action)",
                   "    std::visit(Overloaded{[&](M::Reset&) { reset(state); }}, "
                   "state.modal->value);\n"),
     "gui/screens/src/modal.cpp:1: `RecoveryUpdate handle_modal` dispatches (visit)"),
    ("gui/app/src/moved.cpp",
     long_function("ui::Task AppState::session_event(std::shared_ptr<SessionEvent> shared)",
                   "    SessionEvent event = std::move(*shared);\n"
                   "    std::visit(Overloaded{[&](SessionEvent::Started& s) { start(s); }}, "
                   "event.value);\n"),
     "gui/app/src/moved.cpp:1: `ui::Task AppState::session_event` dispatches (visit)"),
    ("gui/screens/src/pending.cpp",
     long_function("NormalModeUpdate done(NormalMode& state, const CommandKind& kind)",
                   "    if (auto* w = std::get_if<Writing>(&state.pending.value)) {\n"
                   "        written(*w);\n"
                   "    } else if (auto* r = std::get_if<Reloading>(&state.pending.value)) {\n"
                   "        reloaded(*r);\n    }\n"),
     "gui/screens/src/pending.cpp:1: `NormalModeUpdate done` dispatches (chain)"),
    ("dsp_device/src/session/device_task.cpp",
     long_function("asio::awaitable<void> Task::handle_command(Command command)", ""),
     "`asio::awaitable<void> Task::handle_command` dispatches (named)"),
]


def pending_faults(check: str) -> list[tuple[str, str, str]]:
    """A pending long dispatcher may not grow, and leaves the list once it is short: two faults
    made of the first entry the check holds pending now (none when it holds none)."""
    sys.path.insert(0, str(pathlib.Path(check).parent))
    spec = importlib.util.spec_from_file_location("check_dispatch", check)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    if not module.PENDING:
        return []
    (name, function), pending = sorted(module.PENDING.items())[0]
    opening = f"void {function}(ui::Tree& tree, const Event& event)"
    grown = pending + 1
    filler = "".join(f"    more += {n};\n" for n in range(grown - 2 - CHAIN_EVENT_AS.count("\n")))
    return [
        (name, f"{opening} {{\n" + CHAIN_EVENT_AS + filler + "}\n",
         f"{name}:1: `void {function}` dispatches (chain) in {grown} lines, more than the "
         f"{pending} it is pending at"),
        (name, f"{opening} {{\n" + CHAIN_EVENT_AS + "}\n",
         f"{name}: `{function}` is no long dispatcher now: take it out of PENDING"),
    ]


def run(check: str, files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = pathlib.Path(root, name)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        return subprocess.run([sys.executable, check, root], capture_output=True, text=True)


def main() -> int:
    check = sys.argv[1]
    failures = []
    good = run(check, GOOD)
    if good.returncode != 0:
        failures.append(f"the good tree was refused:\n{good.stderr}")
    faults = BAD + pending_faults(check)
    for name, text, expected in faults:
        bad = run(check, {**GOOD, name: text})
        if bad.returncode == 0:
            failures.append(f"{name}: the check took it")
        elif expected not in bad.stderr:
            failures.append(f"{name}: the report lacks \"{expected}\":\n{bad.stderr}")
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print(f"The check passes its good tree and refuses each of {len(faults)} faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
