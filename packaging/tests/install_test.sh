#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and builds the Debian package from it: the layout a
# Linux desktop expects, a valid desktop entry, the icon at every size, the udev rule, the notices,
# the manual page and changelog, a hardened program, and a package lintian passes. Nothing is
# installed on this machine.
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "install test: $*" >&2
    exit 1
}

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
usr="$scratch/root/usr"
sizes=(16 24 32 48 64 128 256)
for file in bin/quorvane share/applications/quorvane.desktop lib/udev/rules.d/70-quorvane.rules \
    share/doc/quorvane/copyright share/doc/quorvane/changelog.gz share/man/man1/quorvane.1.gz; do
    [[ -f "$usr/$file" ]] || fail "missing /usr/$file"
done
[[ -x "$usr/bin/quorvane" ]] || fail "/usr/bin/quorvane is not executable"
desktop-file-validate "$usr/share/applications/quorvane.desktop" || fail "desktop entry invalid"
# Each size drawn by the icon script, as committed: a redrawn set matches byte for byte.
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../linux" && pwd)
python3 "$source/make_icons.py" "$scratch/icons"
for size in "${sizes[@]}"; do
    icon="$usr/share/icons/hicolor/${size}x${size}/apps/quorvane.png"
    [[ -f "$icon" ]] || fail "missing the ${size}px icon"
    found=$(identify -format '%wx%h' "$icon")
    [[ "$found" == "${size}x${size}" ]] || fail "the ${size}px icon is $found"
    cmp -s "$icon" "$scratch/icons/quorvane-${size}.png" ||
        fail "the ${size}px icon is not the script's"
done
zcat "$usr/share/doc/quorvane/changelog.gz" | head -1 | grep -q '^quorvane (' ||
    fail "the changelog does not start with an entry of quorvane"
zcat "$usr/share/man/man1/quorvane.1.gz" | grep -q 'no\\-usb' || fail "the manual page lacks --no-usb"

# The program is hardened: bound at start with a read-only relocation table, a stack protector
# and checked libc calls. Sanitizer and debug builds carry their own instrumentation instead.
program="$usr/bin/quorvane"
if [[ "${QUORVANE_HARDENED:-1}" == 1 ]]; then
    readelf -d -W "$program" | grep -q 'BIND_NOW' || fail "the program is not bound at start"
    readelf -l -W "$program" | grep -q 'GNU_RELRO' ||
        fail "the program has no read-only relocations"
    imports=$(readelf --dyn-syms -W "$program")
    grep -q ' __stack_chk_fail' <<<"$imports" || fail "the program has no stack protector"
    grep -qE ' __[a-z0-9_]+_chk(@| |$)' <<<"$imports" ||
        fail "the program calls no checked libc function"
fi
grep -q 'TAG+="uaccess"' "$usr/lib/udev/rules.d/70-quorvane.rules" || fail "udev rule grants nothing"
grep -q '^## Dependencies' "$usr/share/doc/quorvane/copyright" || fail "copyright lacks the notices"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
debs=("$scratch"/package/quorvane_*.deb)
[[ -f "${debs[0]}" ]] || fail "no package built"
deb="${debs[0]}"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/quorvane ./usr/share/applications/quorvane.desktop \
    ./usr/share/icons/hicolor/48x48/apps/quorvane.png ./usr/lib/udev/rules.d/70-quorvane.rules \
    ./usr/share/doc/quorvane/copyright ./usr/share/doc/quorvane/changelog.gz \
    ./usr/share/man/man1/quorvane.1.gz; do
    grep -q " $file\$" <<<"$contents" || fail "package lacks $file"
done
# What a distribution refuses, lintian reports as errors and warnings.
if ! findings=$(lintian --fail-on error,warning "$deb" 2>&1); then
    fail "lintian:
$findings"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libcairo2 libpango libusb-1.0 libcurl; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -e "$deb" "$scratch/control"
[[ -x "$scratch/control/postinst" ]] || fail "no postinst"
grep -q 'udevadm control --reload-rules' "$scratch/control/postinst" || fail "postinst reloads no rules"

# The postinst applies the rule to the units already attached and to nothing else: one trigger per
# line of the rule, with that line's ids. A stand-in udevadm records what it is asked to do.
rule="$usr/lib/udev/rules.d/70-quorvane.rules"
ids=$(sed -n 's/.*ATTR{idVendor}=="\([0-9a-f]*\)", ATTR{idProduct}=="\([0-9a-f]*\)".*/\1 \2/p' "$rule")
[[ $(wc -l <<<"$ids") -eq 2 ]] || fail "the rule does not name the two models: $ids"
expected="control --reload-rules"
while read -r vendor product; do
    expected+=$'\n'"trigger --subsystem-match=usb --action=add --attr-match=idVendor=$vendor --attr-match=idProduct=$product"
done <<<"$ids"
mkdir "$scratch/stand-in"
printf '#!/bin/sh\necho "$*" >>"$UDEVADM_CALLS"\n' >"$scratch/stand-in/udevadm"
chmod +x "$scratch/stand-in/udevadm"
run_postinst() {
    rm -f "$scratch/calls"
    touch "$scratch/calls"
    UDEVADM_CALLS="$scratch/calls" PATH="$scratch/stand-in:$PATH" sh "$scratch/control/postinst" "$@"
    cat "$scratch/calls"
}
calls=$(run_postinst configure)
[[ "$calls" == "$expected" ]] || fail "postinst asked udevadm for:
$calls
instead of:
$expected"
calls=$(run_postinst abort-upgrade 1.0)
[[ -z "$calls" ]] || fail "postinst abort-upgrade asked udevadm for: $calls"
echo "install test: layout, desktop entry, icons, rule, notices and package are as expected"
