#!/usr/bin/env bash
# Two builds of one tree in folders of different names give the same package, byte for byte:
#   reproducible_test.sh <build folder> <source folder>
# The first is the build folder itself (built already); the second a folder of another name,
# configured with the same settings and the first's source date passed as SOURCE_DATE_EPOCH,
# in which only the program is built. Both are packaged with one SOURCE_DATE_EPOCH. The second
# compiles with absolute paths (no compiler cache base folder), as the first must have; the test
# home gives ccache an empty cache, so the second build compiles the whole program.
set -euo pipefail
first=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch="$first/reproducible_scratch"
rm -rf "$scratch"
mkdir -p "$scratch"
second="$scratch/a-build-folder-of-another-name"
fail() {
    echo "reproducible test: $*" >&2
    exit 1
}

# The first build's settings: its build type, its flags and compilers, whether it has the
# tests, and every QUORVANE_ setting.
settings=()
while IFS= read -r line; do
    name=${line%%:*}
    value=${line#*=}
    settings+=("-D$name=$value")
done < <(cmake -N -LA "$first" 2>/dev/null |
    grep -E '^(QUORVANE_[A-Z0-9_]*|CMAKE_BUILD_TYPE|BUILD_TESTING|CMAKE_(C|CXX)_(COMPILER|FLAGS)|CMAKE_(EXE|SHARED)_LINKER_FLAGS):')
source_date=$(sed -n 's/.*set(ENV{SOURCE_DATE_EPOCH} \([0-9]*\))$/\1/p' \
    "$first/packaging/cpack_source_date.cmake")
[[ -n "$source_date" ]] || fail "the first build records no source date"

# A compiler cache with a base folder (ccache's base_dir) hands the compiler source paths relative
# to the build folder, which the prefix maps cannot map: the program then holds `../gui/...`, and
# a folder at another depth builds another program. Such a first build cannot be compared.
if strings -a "$first/gui/quorvane" | grep -E '^(\.\./)+[a-z_]+/[^ ]*\.(cpp|hpp)$' >/dev/null; then
    echo "reproducible test: skipped: $first was compiled with relative source paths (ccache's" \
        "base_dir set), so its objects depend on the folder's depth; build with it unset" \
        "(CCACHE_BASEDIR= or CCACHE_DISABLE=1) to compare"
    exit 77
fi
# The second folder compiles the whole program again (no cache can serve a folder of another
# name): most of a CI run's time on a small machine, so it runs only when asked.
if [[ "${QUORVANE_REPRODUCIBLE:-}" != 1 ]]; then
    echo "reproducible test: skipped: it builds the whole program a second time;" \
        "set QUORVANE_REPRODUCIBLE=1 to run it"
    exit 77
fi
export CCACHE_BASEDIR=
# The package's preparation builds `all` unless told not to: here only what it installs.
SOURCE_DATE_EPOCH=$source_date cmake -S "$source" -B "$second" -G Ninja "${settings[@]}" \
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >"$scratch/configure.log" 2>&1 ||
    fail "configuring the second folder failed: $(tail -20 "$scratch/configure.log")"
jobs=${QUORVANE_REPRODUCIBLE_JOBS:-$(nproc)}
cmake --build "$second" -j "$jobs" --target quorvane >"$scratch/build.log" 2>&1 ||
    fail "building the second folder failed: $(tail -20 "$scratch/build.log")"

# One package of each, stamped with the same SOURCE_DATE_EPOCH (not the source date: the
# members' times must follow it).
epoch=1700000000
for side in first second; do
    SOURCE_DATE_EPOCH=$epoch cpack --config "${!side}/CPackConfig.cmake" -B "$scratch/$side" \
        >"$scratch/$side.log" 2>&1 || fail "packaging the $side build failed: $(tail -20 "$scratch/$side.log")"
done
debs=("$scratch"/first/quorvane_*.deb "$scratch"/second/quorvane_*.deb)
[[ -f "${debs[0]}" && -f "${debs[1]}" ]] || fail "no package built: ${debs[*]}"

if ! cmp -s "${debs[0]}" "${debs[1]}"; then
    # Name what differs: the archive members, then the files inside them.
    for side in first second; do
        mkdir -p "$scratch/$side/open/data" "$scratch/$side/open/control"
        (cd "$scratch/$side/open" && ar x ../quorvane_*.deb &&
            tar -xf data.tar.* -C data && tar -xf control.tar.* -C control)
    done
    differing=$(cd "$scratch/first/open" && find . -type f | sort | while read -r file; do
        cmp -s "$file" "$scratch/second/open/$file" || echo "$file"
    done)
    fail "the two packages differ ($(cmp "${debs[0]}" "${debs[1]}" | head -1)); differing: ${differing:-none found inside}"
fi

# Every member carries the given time, and the dates inside are the source's.
listing=$(TZ=UTC dpkg-deb -c "${debs[0]}")
stamp=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M')
if others=$(grep -v -F " $stamp " <<<"$listing"); then
    fail "members not stamped $stamp: $others"
fi
mkdir -p "$scratch/check"
dpkg-deb -x "${debs[0]}" "$scratch/check"
doc="$scratch/check/usr/share"
changelog_date=$(TZ=UTC date -d "@$source_date" '+%a, %d %b %Y %H:%M:%S +0000')
zcat "$doc/doc/quorvane/changelog.gz" | grep -qF -- "  $changelog_date" ||
    fail "the changelog is not dated $changelog_date: $(zcat "$doc/doc/quorvane/changelog.gz")"
manual_date=$(TZ=UTC date -d "@$source_date" '+%Y-%m-%d')
zcat "$doc/man/man1/quorvane.1.gz" | head -1 | grep -qF "\"$manual_date\"" ||
    fail "the manual page is not dated $manual_date: $(zcat "$doc/man/man1/quorvane.1.gz" | head -1)"
rm -rf "$scratch"
echo "reproducible test: two folders of different names built the same package"
