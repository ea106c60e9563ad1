#!/usr/bin/env python3
"""Writes the licence notices the program carries, from the Debian copyright files of every
package whose shared library the program links (as `ldd` finds them on a build of it), of the
header-only packages compiled into it, and of the embedded fonts.

Usage: generate_notices.py --program PATH --out FILE.cpp [--package NAME ...]
"""

import argparse
import os
import re
import subprocess
import sys

# Debian short licence names -> (name, SPDX identifier).
LICENCES = {
    "mit": ("MIT License", "MIT"),
    "expat": ("MIT License", "MIT"),
    "mit-1": ("MIT License", "MIT"),
    "x11": ("X11 License", "X11"),
    "bsd-2-clause": ('BSD 2-Clause "Simplified" License', "BSD-2-Clause"),
    "bsd-3-clause": ('BSD 3-Clause "New" or "Revised" License', "BSD-3-Clause"),
    "bsd-3-clause-cambridge": ('BSD 3-Clause "New" or "Revised" License', "BSD-3-Clause"),
    "lgpl-2+": ("GNU Library General Public License v2 or later", "LGPL-2.0-or-later"),
    "lgpl-2.1": ("GNU Lesser General Public License v2.1 only", "LGPL-2.1-only"),
    "lgpl-2.1+": ("GNU Lesser General Public License v2.1 or later", "LGPL-2.1-or-later"),
    "lpgl-2.1+": ("GNU Lesser General Public License v2.1 or later", "LGPL-2.1-or-later"),
    "lgpl-3": ("GNU Lesser General Public License v3.0 only", "LGPL-3.0-only"),
    "lgpl-3+": ("GNU Lesser General Public License v3.0 or later", "LGPL-3.0-or-later"),
    "gpl-2": ("GNU General Public License v2.0 only", "GPL-2.0-only"),
    "gpl-2+": ("GNU General Public License v2.0 or later", "GPL-2.0-or-later"),
    "gpl-3+": ("GNU General Public License v3.0 or later", "GPL-3.0-or-later"),
    "zlib": ("zlib License", "Zlib"),
    "zlib/libpng": ("zlib License", "Zlib"),
    "libpng": ("PNG Reference Library version 2", "libpng-2.0"),
    "apache-2.0": ("Apache License 2.0", "Apache-2.0"),
    "boost": ("Boost Software License 1.0", "BSL-1.0"),
    "bsl-1.0": ("Boost Software License 1.0", "BSL-1.0"),
    "cc0-1.0": ("Creative Commons Zero v1.0 Universal", "CC0-1.0"),
    "ftl": ("Freetype Project License", "FTL"),
    "pd": ("Public Domain", "LicenseRef-Public-Domain"),
    "public-domain": ("Public Domain", "LicenseRef-Public-Domain"),
    "mpl-1.1": ("Mozilla Public License 1.1", "MPL-1.1"),
    "afl-2.1": ("Academic Free License v2.1", "AFL-2.1"),
    "isc": ("ISC License", "ISC"),
    "ofl-1.1": ("SIL Open Font License 1.1", "OFL-1.1"),
    "hpnd": ("Historical Permission Notice and Disclaimer", "HPND"),
}

# Packages whose copyright file is not machine-readable: their main licence.
FREE_FORM = {
    "libc6": "LGPL-2.1+",
    "libstdc++6": "GPL-3+ with GCC-exception-3.1",
    "libgcc-s1": "GPL-3+ with GCC-exception-3.1",
    "libcairo2": "LGPL-2.1 or MPL-1.1",
    "libcairo-gobject2": "LGPL-2.1 or MPL-1.1",
    "libgcrypt20": "LGPL-2.1+",
    "libusb-1.0-0": "LGPL-2.1+",
    "libselinux1": "PD",
    "libfontconfig1": "HPND",
    "libdrm2": "MIT",
    "libpixman-1-0": "MIT",
    "libxkbcommon0": "MIT",
}


def free_form_licence(package):
    if package in FREE_FORM:
        return FREE_FORM[package]
    if package.startswith("libwayland-"):
        return "MIT"
    if package.startswith(("libx", "libxcb")):
        return "X11"
    return None


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def linked_libraries(program):
    paths = []
    for line in run(["ldd", program]).splitlines():
        line = line.strip()
        if "=>" in line:
            target = line.split("=>", 1)[1].split("(")[0].strip()
        else:
            target = line.split("(")[0].strip()
        if target.startswith("/"):
            paths.append(target)
    return paths


def owning_packages(paths):
    """The package owning each path, asked in one query (dpkg's list names /lib and /usr/lib
    paths as the package installed them, so each path is also tried under the other prefix)."""
    candidates = {}
    for path in paths:
        for candidate in (path, "/usr" + path, os.path.realpath(path)):
            candidates.setdefault(candidate, path)
    result = subprocess.run(["dpkg-query", "-S", *candidates], capture_output=True, text=True)
    owners = {}
    for line in result.stdout.splitlines():
        packages, _, found = line.partition(": ")
        if found in candidates:
            owners.setdefault(candidates[found], packages.split(",")[0].split(":")[0].strip())
    missing = [path for path in paths if path not in owners]
    if missing:
        sys.exit(f"no Debian package owns {', '.join(missing)}")
    return set(owners.values())


def versions_of(packages):
    output = run(["dpkg-query", "-W", "-f", "${Package} ${Version}\\n", *packages])
    return dict(line.split(" ", 1) for line in output.splitlines())


def copyright_text(package):
    with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8", errors="replace") as f:
        return f.read()


def debian_licence(package, text):
    if not text.startswith("Format:") and free_form_licence(package):
        return free_form_licence(package)
    if text.startswith("Format:"):
        stanzas = re.split(r"\n\s*\n", text)
        for stanza in stanzas:
            if re.search(r"^Files:\s*\*\s*$", stanza, re.M):
                found = re.search(r"^License:[ \t]*(\S.*)$", stanza, re.M)
                if found:
                    return found.group(1).strip()
        found = re.search(r"^License:[ \t]*(\S.*)$", text, re.M)
        if found:
            return found.group(1).strip()
    return "Other"


def spdx(debian):
    """The licence's name and its SPDX expression, from a Debian License field."""
    expression = debian.rstrip(",")
    exception = ""
    match = re.search(r"\s+with\s+(.*)$", expression, re.I)
    if match:
        exception = match.group(1).strip()
        expression = expression[: match.start()]
    parts = re.split(r"\s+(or|and)\s+", expression, flags=re.I)
    terms = []
    first_name = None
    for index, part in enumerate(parts):
        if index % 2 == 1:
            terms.append(part.upper())
            continue
        part = part.strip(" ,")
        name, ident = LICENCES.get(part.lower(), (part, "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]", "-", part)))
        first_name = first_name or (name, ident)
        terms.append(ident)
    spdx_text = " ".join(terms)
    if exception:
        spdx_text += " WITH " + re.sub(r"[^A-Za-z0-9.-]", "-", exception)
    return first_name, spdx_text


def notices(packages):
    entries = []
    versions = versions_of(sorted(packages))
    for package in sorted(packages):
        text = copyright_text(package)
        (name, ident), expression = spdx(debian_licence(package, text))
        entries.append((package, versions[package], expression, name, ident, text))
    lines = [
        "# Third-Party Licenses",
        "",
        "Quorvane is built on the open source libraries and fonts listed below. Their licence "
        "notices follow, taken from each package's Debian copyright file.",
        "",
        "## Dependencies",
        "",
    ]
    lines += [f"{p} {v}: {e}" for p, v, e, _, _, _ in entries]
    lines.append("")
    sections = {}
    for package, version, _, name, ident, text in entries:
        sections.setdefault((name, ident, text), []).append(f"{package} {version}")
    for (name, ident, text), users in sorted(sections.items(), key=lambda s: (s[0][0], s[1])):
        lines += ["-" * 74, "", f"## {name} ({ident})", "", "Used by " + ", ".join(users) + ".", ""]
        lines += text.rstrip("\n").split("\n")
        lines.append("")
    return "\n".join(lines) + "\n"


def cpp_literal(text):
    out = []
    for line in text.encode("utf-8").split(b"\n"):
        chunk = []
        for byte in line:
            c = chr(byte)
            if c in '\\"?':
                chunk.append("\\" + c)
            elif 32 <= byte < 127:
                chunk.append(c)
            else:
                chunk.append(f"\\{byte:03o}")
        out.append('"' + "".join(chunk) + '\\n"')
    out[-1] = out[-1][:-3] + '"'  # the text's final line feed is the last line's
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--package", action="append", default=[])
    # The same text as a plain file, installed as the package's copyright notice.
    parser.add_argument("--text-out")
    args = parser.parse_args()
    packages = owning_packages(linked_libraries(args.program))
    packages.update(args.package)
    text = notices(packages)
    source = (
        "// Generated by gui/notices/generate_notices.py: the licence notices of the build.\n"
        "#include <quorvane/modal/third_party_notices.hpp>\n\n"
        "namespace quorvane::modal {\nnamespace {\n"
        f"constexpr char notices_text[] =\n{cpp_literal(text)};\n"
        "}  // namespace\n\n"
        "extern const std::string_view NOTICES_MARKDOWN{notices_text, sizeof notices_text - 1};\n\n"
        "}  // namespace quorvane::modal\n"
    )
    previous = None
    if os.path.exists(args.out):
        with open(args.out, encoding="utf-8") as f:
            previous = f.read()
    if previous != source:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(source)
    if args.text_out:
        with open(args.text_out, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
