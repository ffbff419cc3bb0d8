#!/usr/bin/env bash
# A measured run of the real program with smooth frames under Xvfb, program
# and X server confined to a few cores, on the shipped map with every bot
# still: in each case the frames per second, the share of pictures that are
# new (not the one before again) while the player walks, the 99th percentile
# of the intervals between frames, and the ticks per second of a demo
# recorded meanwhile; then the mouse: a still view turned by single pointer
# moves, and for each the frame it first shows in.
# Usage: bench/measure_smooth.sh [build folder]   (default build-test, after ./test.sh)
#   MEASURE_CPUS     cores for the program and Xvfb (taskset list), default 2,3
#   MEASURE_THREADS  llvmpipe's raster threads (LP_NUM_THREADS), default 2
#   MEASURE_SIZES    screen sizes, default "1280x720 1920x1080"
#   MEASURE_SECONDS  length of each measured stretch, default 8
#   MEASURE_CASES    cases as "view floor map" triples separated by commas (empty: none)
#   MEASURE_OPTIONS  the program's options, default --smooth
#   MEASURE_MOVES    pointer moves of the mouse case, default 30 (0: none)
#   MEASURE_SEED     the game's clock seed, which places the bots (default 1,
#                    where none stands in the player's way for the walk)
#   MEASURE_DISPLAY  X display, default one of :200 to :219
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
program="$build/quandor"
probe="$build/bench/libquandor_picture_probe.so"
cpus=${MEASURE_CPUS:-2,3}
threads=${MEASURE_THREADS:-2}
sizes=${MEASURE_SIZES:-1280x720 1920x1080}
seconds=${MEASURE_SECONDS:-8}
options=${MEASURE_OPTIONS:---smooth}
moves=${MEASURE_MOVES:-30}
seed=${MEASURE_SEED:-1}
cases=${MEASURE_CASES-1 off off,2 off off,3 off off,1 on off,2 on off,1 off on}
export MEASURE_DISPLAY=${MEASURE_DISPLAY:-:$((200 + RANDOM % 20))}
. "$root/bench/confined_x.sh"

now_us() { date +%s%6N; }

# Starts the program with the picture log $1, recording the demo $2; sets pid.
start() {
  # shellcheck disable=SC2086
  (cd "$work" && LP_NUM_THREADS="$threads" LD_PRELOAD="$probe" QUANDOR_PICTURE_LOG="$1" QUANDOR_TEST_CLOCK_SEED="$seed" \
    QUANDOR_TRACE="${trace:-}" \
    exec taskset -c "$cpus" "$program" $options --record "$2" >"$work/program.log" 2>&1) &
  pid=$!
  for _ in $(seq 200); do [ -s "$1" ] && return 0; sleep 0.05; done
  echo "no frame from the program" >&2
  exit 1
}

stop() {
  xdotool key Escape
  wait "$pid" || true
  pid=""
}

# Frames per second, new pictures and intervals of the log's lines from $2 to $3.
stretch() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
log, a, b = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = [l.split() for l in open(log)]
rows = [(int(s), int(w), h) for s, w, h in rows if a <= int(w) <= b]
swaps = [w for _, w, _ in rows]
iv = sorted((y - x) / 1000 for x, y in zip(swaps, swaps[1:]))
new = sum(1 for p, q in zip(rows, rows[1:]) if p[2] != q[2])
span = (swaps[-1] - swaps[0]) / 1e6
k = min(len(iv) - 1, int(len(iv) * 0.99))
print("%.1f | %.1f%% | %.1f | %.1f" % ((len(swaps) - 1) / span, 100.0 * new / (len(rows) - 1), iv[k], iv[0]))
PY
}

# Ticks a second of the demo the run recorded: ticks over the time from the
# first frame (after the first tick) to Esc.
tick_rate() {
  local ticks first
  ticks=$(sed -n 's/.* \([0-9]*\) ticks recorded.*/\1/p' "$work/program.log")
  first=$(head -1 "$1" | cut -d' ' -f2)
  python3 -c "print('%.2f' % (($ticks - 1) / (($2 - $first) / 1e6)))"
}

load=$(cut -d' ' -f1-3 /proc/loadavg)
printf 'options %s, cores %s, LP_NUM_THREADS=%s, %s s per case, seed %s, load average %s of %s cores\n\n' \
  "$options" "$cpus" "$threads" "$seconds" "$seed" "$load" "$(nproc)"
printf '| size | view | reflective floor | overhead map | frames per second | new pictures | 99th percentile interval (ms) | shortest (ms) | ticks per second |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for size in $sizes; do
  [ -n "$cases" ] || break
  start_x "$size"
  IFS=, read -r -a list <<< "$cases"
  for case in "${list[@]}"; do
    read -r view mirror map <<< "$case"
    log="$work/pictures.log"
    rm -f "$log" "$work/run.qdm"
    start "$log" "$work/run.qdm"
    sleep 1
    # Every bot still: wander, chase, follow, idle, still.
    keys="c c c c"
    for _ in $(seq 2 "$view"); do keys="$keys v"; done
    [ "$mirror" = on ] && keys="$keys w"
    [ "$map" = on ] && keys="$keys m"
    # shellcheck disable=SC2086
    xdotool key --delay 50 $keys
    sleep 1
    xdotool keydown Up
    sleep 1
    a=$(now_us)
    sleep "$seconds"
    b=$(now_us)
    xdotool keyup Up
    figures=$(stretch "$log" "$a" "$b")
    end=$(now_us)
    stop
    printf '| %s | %s | %s | %s | %s | %s |\n' "$size" "$view" "$mirror" "$map" "$figures" "$(tick_rate "$log" "$end")"
  done
  stop_x
done

[ "$moves" -gt 0 ] || exit 0
# Mouse look on a still view: single moves, each well after the one before.
# The program's trace tells when each move reached it (its clock is the
# monotonic one; the offset to the real-time clock is taken here).
size=${sizes%% *}
start_x "$size"
log="$work/pictures.log"
rm -f "$log" "$work/run.qdm"
trace=1
start "$log" "$work/run.qdm"
offset=$(python3 -c 'import time; print(int(time.time() * 1e6 - time.clock_gettime(time.CLOCK_MONOTONIC) * 1e6))')
sleep 1
xdotool key --delay 50 c c c c
sleep 1
sent="$work/moves.txt"
: > "$sent"
for i in $(seq "$moves"); do
  xdotool mousemove_relative -- $((i % 2 ? 6 : -6)) 0
  now_us >> "$sent"
  sleep 0.$((23 + RANDOM % 20))
done
stop
stop_x
python3 - "$log" "$sent" "$size" "$options" "$work/program.log" "$offset" <<'PY'
import re, sys
rows = [tuple(l.split()) for l in open(sys.argv[1])]
rows = [(int(s), int(w), h) for s, w, h in rows]
moves = [int(l) for l in open(sys.argv[2])]
offset = int(sys.argv[6])
heard = [int(m.group(1)) * 1000 + offset for m in re.finditer(r"quandor trace (\d+) ms: motion at", open(sys.argv[5]).read())]
def arrival(m):
    # When the program's trace first tells of a motion after the move was sent (ms).
    later = [h for h in heard if h >= m - 1000]
    return (later[0] - m) / 1000 if later else float("nan")
first, later, lat, late = 0, 0, [], []
for m in moves:
    # The first frame begun after the move was sent, and the first that changed.
    i = next(k for k, r in enumerate(rows) if r[0] > m)
    j = next(k for k in range(max(i, 1), len(rows)) if rows[k][2] != rows[k - 1][2])
    first += j == i
    later += j != i
    if j != i:
        late.append("%d frames later, %.1f ms after the move; the program's trace tells of a motion %.1f ms after it was sent" %
                    (j - i, (rows[j][1] - m) / 1000, arrival(m)))
    lat.append((rows[j][1] - m) / 1000)
lat.sort()
print("\nmouse look at %s, %s: %d moves; shown in the first frame begun after the move: %d, later: %d; "
      "move to the swap of that frame: median %.1f ms, longest %.1f ms" %
      (sys.argv[3], sys.argv[4], len(moves), first, later, lat[len(lat) // 2], lat[-1]))
for l in late:
    print("  shown " + l)
PY
