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
# The manual page is dated, and lists every option the program's usage lists and the status of a
# refused command line.
manual_source=$(zcat "$usr/share/man/man1/quorvane.1.gz")
grep -qE '^\.TH QUORVANE 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' <<<"$manual_source" ||
    fail "the manual page is not dated: $(head -1 <<<"$manual_source")"
usage=$("$usr/bin/quorvane" --help) || fail "quorvane --help failed"
mapfile -t options < <(grep -oE '(^| )--?[a-z][a-z-]*' <<<"$usage" | tr -d ' ' | sort -u)
((${#options[@]} >= 4)) || fail "the usage lists only ${options[*]}"
for option in "${options[@]}"; do
    grep -qF -- "${option//-/\\-}" <<<"$manual_source" || fail "the manual page lacks $option"
done
grep -qF "Try 'quorvane \\-\\-help'." <<<"$manual_source" || fail "the manual page lacks the refusal"
grep -A1 '^\.B 2$' <<<"$manual_source" | grep -q 'command line' ||
    fail "the manual page's statuses lack the refused command line's 2"
# The installed udev rule speaks of the installed system, not of the build.
if comment=$(grep -i 'build folder\|build tree' "$usr/lib/udev/rules.d/70-quorvane.rules"); then
    fail "the installed udev rule speaks of the build: $comment"
fi
# The manual page names every environment variable the program's own code reads (the libraries'
# sources and headers and the program's main, without test code).
manual=$(zcat "$usr/share/man/man1/quorvane.1.gz")
root=$(cd "$source/../.." && pwd)
mapfile -t read_folders < <(find "$root" -path "$root/build*" -prune -o -type d \
    \( -name src -o -name include -o -path "$root/gui/main" \) -print)
mapfile -t variables < <(grep -rhoE --include='*.cpp' --include='*.hpp' --exclude-dir=testing \
    --exclude-dir=tests '(getenv|variable|xdg_dir)\("[A-Z][A-Z0-9_]*"|_variable = "[A-Z][A-Z0-9_]*"' \
    "${read_folders[@]}" | sed 's/.*"\([A-Z0-9_]*\)"$/\1/' | sort -u)
((${#variables[@]} >= 10)) || fail "found only ${#variables[@]} variables in the code: ${variables[*]}"
for variable in "${variables[@]}"; do
    grep -qw -- "$variable" <<<"$manual" || fail "the manual page does not name $variable"
done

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
# Built with the source and build folders mapped away: the program names neither. g++ 12's
# UBSan records a header's location unmapped, so a sanitizer build (never packaged) names them.
if [[ "${QUORVANE_SANITIZED:-0}" != 1 ]] &&
    paths=$(strings -a "$program" | grep -F -e "$root" -e "$build"); then
    fail "the program holds $(wc -l <<<"$paths") paths of the source or build folder: $(head -3 <<<"$paths")"
fi
grep -q 'TAG+="uaccess"' "$usr/lib/udev/rules.d/70-quorvane.rules" || fail "udev rule grants nothing"
grep -q '^## Dependencies' "$usr/share/doc/quorvane/copyright" || fail "copyright lacks the notices"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >/dev/null
debs=("$scratch"/package/quorvane_*.deb)
[[ -f "${debs[0]}" ]] || fail "no package built"
deb="${debs[0]}"
contents=$(TZ=UTC dpkg-deb -c "$deb")
# Without SOURCE_DATE_EPOCH every member carries the source's date (the last commit's), which
# configure recorded.
if [[ -z "${SOURCE_DATE_EPOCH:-}" ]]; then
    source_date=$(sed -n 's/.*set(ENV{SOURCE_DATE_EPOCH} \([0-9]*\))$/\1/p' \
        "$build/packaging/cpack_source_date.cmake")
    [[ -n "$source_date" ]] || fail "configure recorded no source date"
    stamp=$(TZ=UTC date -d "@$source_date" '+%Y-%m-%d %H:%M')
    if others=$(grep -v -F " $stamp " <<<"$contents"); then
        fail "members not stamped with the source's date $stamp: $others"
    fi
fi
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
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q "libdecor-0-plugin-1-cairo" <<<"$recommends" || fail "Recommends lacks the Wayland decorations: $recommends"
dpkg-deb -e "$deb" "$scratch/control"
[[ -x "$scratch/control/postinst" ]] || fail "no postinst"
grep -q 'udevadm control --reload-rules' "$scratch/control/postinst" || fail "postinst reloads no rules"

# Where udev runs, the postinst applies the rule to the units already attached and to nothing
# else: one trigger per line of the rule, with that line's ids; the postrm reloads the rules.
# Where it does not, neither says or does anything more than ask, and both succeed. A stand-in
# udevadm records what it is asked to do and answers the ping as udev would.
rule="$usr/lib/udev/rules.d/70-quorvane.rules"
ids=$(sed -n 's/.*ATTR{idVendor}=="\([0-9a-f]*\)", ATTR{idProduct}=="\([0-9a-f]*\)".*/\1 \2/p' "$rule")
[[ $(wc -l <<<"$ids") -eq 2 ]] || fail "the rule does not name the two models: $ids"
ping="control --ping"
expected="$ping"$'\n'"control --reload-rules"
while read -r vendor product; do
    expected+=$'\n'"trigger --subsystem-match=usb --action=add --attr-match=idVendor=$vendor --attr-match=idProduct=$product"
done <<<"$ids"
mkdir "$scratch/stand-in"
cat >"$scratch/stand-in/udevadm" <<'STAND_IN'
#!/bin/sh
echo "$*" >>"$UDEVADM_CALLS"
if [ "$*" = "control --ping" ] && [ "$UDEV_RUNS" != 1 ]; then
    echo "Failed to send a ping message: No such file or directory" >&2
    exit 1
fi
STAND_IN
chmod +x "$scratch/stand-in/udevadm"
# run_script <script> <udev runs: 1 or 0> <arguments>...: what udevadm was asked for; the script
# must succeed and print nothing.
run_script() {
    local script=$1 runs=$2 said
    shift 2
    rm -f "$scratch/calls"
    touch "$scratch/calls"
    said=$(UDEVADM_CALLS="$scratch/calls" UDEV_RUNS=$runs PATH="$scratch/stand-in:$PATH" \
        sh "$scratch/control/$script" "$@" 2>&1) || fail "$script $* failed (udev runs: $runs): $said"
    [[ -z "$said" ]] || fail "$script $* said (udev runs: $runs): $said"
    cat "$scratch/calls"
}
[[ -x "$scratch/control/postrm" ]] || fail "no postrm"
calls=$(run_script postinst 1 configure)
[[ "$calls" == "$expected" ]] || fail "postinst asked udevadm for:
$calls
instead of:
$expected"
calls=$(run_script postinst 0 configure)
[[ "$calls" == "$ping" ]] || fail "postinst without udev asked udevadm for: $calls"
calls=$(run_script postinst 1 abort-upgrade 1.0)
[[ -z "$calls" ]] || fail "postinst abort-upgrade asked udevadm for: $calls"
calls=$(run_script postrm 1 remove)
[[ "$calls" == "$ping"$'\n'"control --reload-rules" ]] || fail "postrm asked udevadm for: $calls"
calls=$(run_script postrm 0 remove)
[[ "$calls" == "$ping" ]] || fail "postrm without udev asked udevadm for: $calls"
calls=$(run_script postrm 1 upgrade 1.0)
[[ -z "$calls" ]] || fail "postrm upgrade asked udevadm for: $calls"
# The real udevadm, where it is installed but udev does not run (a container): both scripts stay
# quiet. Where udev runs they would reload this machine's rules, so they are not run.
if command -v udevadm >/dev/null 2>&1 && ! udevadm control --ping >/dev/null 2>&1; then
    for run in "postinst configure" "postrm remove"; do
        said=$(sh "$scratch/control/${run%% *}" "${run#* }" 2>&1) || fail "$run failed: $said"
        [[ -z "$said" ]] || fail "$run said: $said"
    done
fi
echo "install test: layout, desktop entry, icons, rule, notices and package are as expected"
