#!/bin/sh
# Start-up of the real executable: ten runs of `quorvane --no-usb` in smoke mode (it ends by
# itself after its second presented main-window frame) with the software renderer, in private
# folders. Prints each run's wall time from exec to the line the program prints at that frame
# (the line is flushed at once), from exec to exit, and the program's own start-to-frame time,
# then the medians. Run under a display: xvfb-run -a -s "-screen 0 1920x1080x24" ...
# Usage: bench/gui/startup_time.sh build/gui/quorvane [runs]
set -eu
program=${1:?the quorvane executable}
runs=${2:-10}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
walls=""
sightings=""
frames=""
i=0
while [ "$i" -lt "$runs" ]; do
    rm -rf "$scratch/config" "$scratch/state"
    start=$(date +%s%N)
    line=$(env XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" QUORVANE_SMOKE=1 \
        UI_BACKEND=software "$program" --no-usb 2>/dev/null | while IFS= read -r l; do
            case $l in "QUORVANE_SMOKE ok"*) printf '%s %s\n' "$(date +%s%N)" "$l" ;; esac
        done)
    end=$(date +%s%N)
    wall=$(( (end - start) / 1000000 ))
    seen=$(( (${line%% *} - start) / 1000000 ))
    frame=$(printf '%s\n' "$line" | sed -n 's/.*elapsed_ms=\([0-9]*\).*/\1/p')
    echo "run $((i + 1)): exec to second frame ${seen} ms, exec to exit ${wall} ms, start to second frame ${frame} ms"
    walls="$walls $wall"
    sightings="$sightings $seen"
    frames="$frames $frame"
    i=$((i + 1))
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "median exec to second frame: $(median "$sightings") ms; exec to exit: $(median "$walls") ms; start to second frame: $(median "$frames") ms"
echo "load: $(uptime)"
