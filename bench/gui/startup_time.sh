#!/bin/bash
# Start-up of the real executable: rounds of `quorvane --no-usb` in smoke mode (it ends by itself
# after its second presented main-window frame), in private folders, each round three starts
# interleaved:
#   first     the back-end the program chooses, nothing learnt yet (new folders: the graphics
#             fallback probes, the configuration is written);
#   later     the same folders again: the graphics state learnt, no probe;
#   software  UI_BACKEND=software, in folders of its own that a start before the rounds filled.
# Prints each start's wall time from exec to the line the program prints at that frame (flushed
# at once), from exec to exit, the program's own start-to-frame time and the back-end it drew
# with, then the medians and the later start's median against the software one's.
# With BLACK_FRAMES=1 the screen is also read over and over during each first start (the root
# window painted grey first: run it on a server of its own), and the captures that show a black
# area (10,000 black pixels or more: a window not drawn yet) are counted.
# Run under a display and a window manager, e.g.
#   xvfb-run -a -s "-screen 0 1280x720x24" sh -c 'openbox & sleep 1; bench/gui/startup_time.sh build/gui/quorvane'
# Usage: bench/gui/startup_time.sh build/gui/quorvane [rounds]
set -eu
program=${1:?the quorvane executable}
runs=${2:-10}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One start in the folders under $1 with the extra variables that follow; prints
# "<exec to line ms> <exec to exit ms> <start to frame ms> <backend>".
start_once() {
    local home=$1
    shift
    local start end line wall seen frame backend
    start=$(date +%s%N)
    line=$(env -u UI_BACKEND -u QUORVANE_NO_GRAPHICS_FALLBACK XDG_CONFIG_HOME="$home/config" \
        XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data" QUORVANE_SMOKE=1 "$@" \
        "$program" --no-usb 2>/dev/null | while IFS= read -r l; do
            case $l in "QUORVANE_SMOKE ok"*) printf '%s %s\n' "$(date +%s%N)" "$l" ;; esac
        done)
    end=$(date +%s%N)
    wall=$(((end - start) / 1000000))
    seen=$(((${line%% *} - start) / 1000000))
    frame=$(printf '%s\n' "$line" | sed -n 's/.*elapsed_ms=\([0-9]*\).*/\1/p')
    backend=$(printf '%s\n' "$line" | sed -n 's/.*backend=\([a-z0-9]*\).*/\1/p')
    echo "$seen $wall $frame $backend"
}

# The screen read into $1/<n>.png until the file $1/stop exists.
watch_screen() {
    local n=0
    while [ ! -e "$1/stop" ]; do
        import -silent -window root "$1/$(printf %04d $n).png" 2>/dev/null || true
        n=$((n + 1))
    done
}

# Captures in $1 with 10,000 black pixels or more (a window not drawn yet; the root is grey,
# and text leaves far fewer): "<black> <captures>".
black_captures() {
    local black=0 total=0 f dark
    for f in "$1"/*.png; do
        [ -e "$f" ] || continue
        total=$((total + 1))
        dark=$(convert "$f" -fill white +opaque black -format '%[fx:int(w*h*(1-mean)+0.5)]' info: 2>/dev/null || echo 0)
        [ "$dark" -ge 10000 ] && black=$((black + 1))
    done
    echo "$black $total"
}

[ "${BLACK_FRAMES:-0}" = 1 ] && xsetroot -solid '#808080'

start_once "$scratch/software" UI_BACKEND=software >/dev/null
firsts="" laters="" softwares="" first_walls="" later_walls="" software_walls="" black_total=0
i=0
while [ "$i" -lt "$runs" ]; do
    rm -rf "$scratch/chosen"
    if [ "${BLACK_FRAMES:-0}" = 1 ]; then
        rm -rf "$scratch/shots" && mkdir -p "$scratch/shots"
        watch_screen "$scratch/shots" &
        watcher=$!
    fi
    read -r f_seen f_wall f_frame f_backend <<<"$(start_once "$scratch/chosen")"
    if [ "${BLACK_FRAMES:-0}" = 1 ]; then
        touch "$scratch/shots/stop"
        wait "$watcher"
        read -r black shots <<<"$(black_captures "$scratch/shots")"
        black_total=$((black_total + black))
        black_text=", $black of $shots screen captures with black"
    else
        black_text=""
    fi
    read -r l_seen l_wall l_frame l_backend <<<"$(start_once "$scratch/chosen")"
    read -r s_seen s_wall s_frame s_backend <<<"$(start_once "$scratch/software" UI_BACKEND=software)"
    echo "round $((i + 1)): first ($f_backend) ${f_seen} ms to second frame, ${f_wall} ms to exit, own ${f_frame} ms$black_text;" \
        "later ($l_backend) ${l_seen} / ${l_wall} / ${l_frame} ms; software ${s_seen} / ${s_wall} / ${s_frame} ms"
    firsts="$firsts $f_seen" laters="$laters $l_seen" softwares="$softwares $s_seen"
    first_walls="$first_walls $f_wall" later_walls="$later_walls $l_wall" software_walls="$software_walls $s_wall"
    i=$((i + 1))
done
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
later=$(median "$laters")
software=$(median "$softwares")
echo "median exec to second frame: first $(median "$firsts") ms, later $later ms, software $software ms" \
    "(later / software = $(awk -v a="$later" -v b="$software" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'))"
echo "median exec to exit: first $(median "$first_walls") ms, later $(median "$later_walls") ms, software $(median "$software_walls") ms"
[ "${BLACK_FRAMES:-0}" = 1 ] && echo "first starts: $black_total screen captures with a black area"
echo "load: $(uptime)"
