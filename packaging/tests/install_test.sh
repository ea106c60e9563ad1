#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and builds the Debian package from it: the layout a
# Linux desktop expects, a valid desktop entry, both icon sizes, the udev rule and the notices.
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
for file in bin/quorvane share/applications/quorvane.desktop \
    share/icons/hicolor/32x32/apps/quorvane.png share/icons/hicolor/256x256/apps/quorvane.png \
    lib/udev/rules.d/70-quorvane.rules share/doc/quorvane/copyright; do
    [[ -f "$usr/$file" ]] || fail "missing /usr/$file"
done
[[ -x "$usr/bin/quorvane" ]] || fail "/usr/bin/quorvane is not executable"
desktop-file-validate "$usr/share/applications/quorvane.desktop" || fail "desktop entry invalid"
for size in 32 256; do
    found=$(identify -format '%wx%h' "$usr/share/icons/hicolor/${size}x${size}/apps/quorvane.png")
    [[ "$found" == "${size}x${size}" ]] || fail "the ${size}px icon is $found"
done
grep -q 'TAG+="uaccess"' "$usr/lib/udev/rules.d/70-quorvane.rules" || fail "udev rule grants nothing"
grep -q '^## Dependencies' "$usr/share/doc/quorvane/copyright" || fail "copyright lacks the notices"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
debs=("$scratch"/package/quorvane_*.deb)
[[ -f "${debs[0]}" ]] || fail "no package built"
deb="${debs[0]}"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/quorvane ./usr/share/applications/quorvane.desktop \
    ./usr/share/icons/hicolor/256x256/apps/quorvane.png ./usr/lib/udev/rules.d/70-quorvane.rules \
    ./usr/share/doc/quorvane/copyright; do
    grep -q " $file\$" <<<"$contents" || fail "package lacks $file"
done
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
