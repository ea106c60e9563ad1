#!/usr/bin/env python3
"""The namespace check on small trees: it passes a tree that keeps the rules and refuses one that
breaks each of them, naming the file and the rule.

Usage: check_namespaces_test.py <check_namespaces.py>
"""
import pathlib
import subprocess
import sys
import tempfile

# A tree that keeps every rule: folder namespaces, a file's own module, a `detail` namespace, a
# block that only declares types ahead, a std specialisation, a listed exception that is used,
# and the log targets of the code.
GOOD = {
    # The "May use" line names the project libraries the CMake target links, no more, no less.
    "dsp_device/CMakeLists.txt":
        "quorvane_library(dsp_device\n    DEPS dsp_protocol async fmt::fmt\n"
        "    PRIVATE_DEPS PkgConfig::LIBUSB)  # not json\n",
    "dsp_protocol/CMakeLists.txt": "quorvane_library(dsp_protocol DEPS fmt::fmt)\n",
    "async/CMakeLists.txt": "quorvane_library(async)\n",
    "json/CMakeLists.txt": "quorvane_library(json)\n",
    "dsp_device/README.md":
        "# dsp_device\n\n**May use:** `dsp_protocol` (the records), `async` (channels), `support/`,\n"
        "libusb, fmt.\n\nMore text naming `json`.\n",
    "dsp_device/include/dsp_device/session/device_task.hpp":
        "namespace dsp_device::session {\nvoid run();\n}  // namespace dsp_device::session\n",
    "dsp_device/src/session/device_task.cpp":
        '#include <dsp_device/session/device_task.hpp>\n'
        'namespace dsp_device::session {\nnamespace {\n'
        'constexpr std::string_view target = "dsp_device::session::device_task";\n}\n'
        'void run() {}\n}  // namespace dsp_device::session\n',
    "dsp_device/src/session/telemetry_decode.cpp":
        "namespace dsp_device::session::telemetry {\nint x;\n}\n"
        "namespace dsp_device::session::detail {\nint y;\n}\n"
        "namespace ui::render {\nclass SoftwareRenderer;\nstruct Frame;\n}\n"
        "template <> struct std::hash<int>;\nnamespace std {\ntemplate <> struct less<A> {};\n}\n",
    "gui/screens/README.md":
        "# gui/screens/\n\n## Namespace exceptions\n\n"
        "- `src/screen/filter_editor/chart/`: `quorvane::widget::chart` (the chart's refresh)\n",
    "gui/screens/include/quorvane/screen/normal_mode/view.hpp":
        "// namespace quorvane::normal_mode { in a comment\n"
        'const char* s = "namespace quorvane::wrong {";\n'
        "namespace quorvane::screen::normal_mode {\nvoid view();\n}\n",
    "gui/screens/src/screen/filter_editor/chart/editor_refresh.cpp":
        'namespace quorvane::widget::chart {\nconstexpr char log_target[] = "quorvane::widget::chart";\n'
        "}\n",
    # A layer's own header: its folder names the layer and adds no namespace.
    "gui/screens/include/quorvane/screens/device_entry.hpp":
        "namespace quorvane {\nstruct DeviceEntry {};\n}\n",
}
MODULES = "quorvane::screen::normal_mode\nquorvane::quorvane = quorvane::screen\n" \
          "dsp_device::session::device_task\n"

# Each case: what it changes in the good tree (None removes a file), the module paths, and the
# line the check must print.
CASES = [
    ("a namespace that does not follow its folder",
     {"gui/screens/src/screen/normal_mode/update.cpp":
          "namespace quorvane::normal_mode {\nvoid update() {}\n}\n"},
     MODULES,
     "gui/screens/src/screen/normal_mode/update.cpp:1: namespace quorvane::normal_mode does not "
     "follow its folder (quorvane::screen::normal_mode)"),
    ("a namespace two levels below its folder",
     {"dsp_device/src/session/hotplug.cpp": "namespace dsp_device::session::a::b {\nint x;\n}\n"},
     MODULES,
     "namespace dsp_device::session::a::b does not follow its folder (dsp_device::session)"),
    ("a file module not named by its file",
     {"dsp_device/src/session/hotplug.cpp": "namespace dsp_device::session::poll {\nint x;\n}\n"},
     MODULES,
     "namespace dsp_device::session::poll does not follow its folder"),
    ("a folder under the exception's folder keeps the rule",
     {"gui/screens/src/screen/filter_editor/editor_type/view.cpp":
          "namespace quorvane::widget::chart {\nint x;\n}\n"},
     MODULES,
     "editor_type/view.cpp:1: namespace quorvane::widget::chart does not follow its folder "
     "(quorvane::screen::filter_editor::editor_type)"),
    ("a namespace that neither its folder nor its exception gives",
     {"gui/screens/src/screen/filter_editor/chart/editor_grid.cpp":
          "namespace quorvane::widget::axes {\nint x;\n}\n"},
     MODULES,
     "editor_grid.cpp:1: namespace quorvane::widget::axes does not follow its folder "
     "(quorvane::widget::chart)"),
    ("a layer's header at the top of its include folder",
     {"gui/screens/include/quorvane/profile_costs.hpp": "namespace quorvane {\nint x;\n}\n"},
     MODULES,
     "gui/screens/include/quorvane/profile_costs.hpp: a header of the layer sits at the top of "
     "include/quorvane/, not in screens/ or a module's folder"),
    ("a namespace under the layer's folder that the folder does not give",
     {"gui/screens/include/quorvane/screens/profile_costs.hpp":
          "namespace quorvane::screens {\nint x;\n}\n"},
     MODULES,
     "profile_costs.hpp:1: namespace quorvane::screens does not follow its folder (quorvane)"),
    ("a library the table does not name",
     {"gui/extras/include/quorvane/extra.hpp": "namespace quorvane {\nint x;\n}\n"},
     MODULES,
     "gui/extras: a library with headers that the table of check_namespaces.py does not name"),
    ("an exception no file needs",
     {"gui/screens/src/screen/filter_editor/chart/editor_refresh.cpp":
          "namespace quorvane::screen::filter_editor::chart {\nint x;\n}\n"},
     MODULES,
     "gui/screens/README.md:5: the exception for `src/screen/filter_editor/chart/` "
     "(quorvane::widget::chart) covers no file that needs it"),
    ("a \"May use\" line that omits a linked library",
     {"dsp_device/README.md": "# dsp_device\n\n**May use:** `dsp_protocol`, `support/`, fmt.\n"},
     MODULES,
     "dsp_device/README.md:3: \"May use\" omits `async`, which dsp_device/CMakeLists.txt links"),
    ("a \"May use\" line that names a library not linked",
     {"dsp_device/README.md":
          "# dsp_device\n\n**May use:** `dsp_protocol`, `async`,\n`json` (no), fmt.\n"},
     MODULES,
     "dsp_device/README.md:3: \"May use\" names `json`, which dsp_device/CMakeLists.txt does "
     "not link"),
    ("a documented module path that is gone",
     {"gui/screens/include/quorvane/screen/normal_mode/view.hpp": None},
     MODULES,
     "module_paths.txt:1: module path quorvane::screen::normal_mode is no namespace of the code"),
    ("a log target of the code that is no module",
     {"dsp_device/src/session/hotplug.cpp":
          'namespace dsp_device::session {\nconstexpr std::string_view hotplug_target = '
          '"dsp_device::session::hot_plug";\n}\n'},
     MODULES,
     "dsp_device/src/session/hotplug.cpp (log target): module path dsp_device::session::hot_plug "
     "is no namespace of the code"),
]


def run(check: str, files: dict, modules: str) -> tuple[int, str]:
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch)
        for name, text in files.items():
            if text is not None:
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
        (root / "module_paths.txt").write_text(modules)
        done = subprocess.run([sys.executable, check, str(root), str(root / "module_paths.txt"),
                               "--only", "dsp_device,gui/screens,gui/extras"],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


def main() -> int:
    check = sys.argv[1]
    failures = []
    code, output = run(check, GOOD, MODULES)
    if code != 0:
        failures.append(f"the good tree was refused ({code}):\n{output}")
    for name, change, modules, expected in CASES:
        files = dict(GOOD)
        files.update(change)
        code, output = run(check, files, modules)
        if code != 1 or expected not in output:
            failures.append(f"{name}: exit {code}, expected the line\n  {expected}\ngot:\n{output}")
    for failure in failures:
        print(failure)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} trees judged right")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
