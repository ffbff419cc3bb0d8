#!/usr/bin/env bash
# Where a presented frame's time goes in the real program under Xvfb, program
# and X server confined to a few cores: for each case and each build given,
# the frame's drawing time (from the previous swap to the end of its first
# glFinish: the tick, sending the frame and the raster threads' rest) as mean,
# percentiles and the frames over 33 ms, which miss the 34 ms pacing, and the
# processor time per frame of the main thread and of the raster threads. The
# builds run in turn, round after round, so that a machine whose speed drifts
# affects them alike.
# Usage: bench/measure_critical_path.sh BUILD...   (build folders, default build-test)
#   MEASURE_PROBE    the preloaded probe, default the first build's
#   MEASURE_CPUS     cores for the program and Xvfb (taskset list), default 2,3
#   MEASURE_THREADS  llvmpipe's raster threads (LP_NUM_THREADS), default 2
#   MEASURE_SIZE     screen size, default 1920x1080
#   MEASURE_SECONDS  length of each measured stretch, default 5
#   MEASURE_ROUNDS   rounds, default 3
#   MEASURE_CASES    cases as "name:keys" separated by commas (keys pressed after start-up)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -gt 0 ] || set -- "$root/build-test"
probe="$(cd "$1" && pwd)/bench/libquandor_frame_probe.so"
probe=${MEASURE_PROBE:-$probe}
cpus=${MEASURE_CPUS:-2,3}
threads=${MEASURE_THREADS:-2}
size=${MEASURE_SIZE:-1920x1080}
seconds=${MEASURE_SECONDS:-5}
rounds=${MEASURE_ROUNDS:-3}
cases=${MEASURE_CASES:-first person:,third person:v,first person with floor:w,third person with floor:v w,top view:v v,overhead map:m}
. "$root/bench/confined_x.sh"
start_x "$size"

# One measured stretch of build $1 with keys $2, appended to log $3.
measure() {
  local build log="$work/frames.log"
  build="$(cd "$1" && pwd)"
  rm -f "$log"
  (cd "$work" && LP_NUM_THREADS="$threads" LD_PRELOAD="$probe" QUANDOR_FRAME_LOG="$log" \
    exec taskset -c "$cpus" "$build/quandor" >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 200); do [ -s "$log" ] && break; sleep 0.05; done
  sleep 2
  [ -n "$2" ] && xdotool key --delay 50 $2
  sleep 2
  local before after
  before=$(wc -l < "$log")
  sleep "$seconds"
  after=$(wc -l < "$log")
  xdotool key Escape
  wait "$pid" || true
  pid=""
  sed -n "${before},${after}p" "$log" >> "$3"
  echo >> "$3"  # a blank line ends the stretch
}

printf 'cores %s, LP_NUM_THREADS=%s, %s, %s rounds of %s s\n\n' "$cpus" "$threads" "$size" "$rounds" "$seconds"
printf '| case | build | frames | drawing time, mean / p50 / p90 / p99 / max (ms) | over 33 ms | main thread (ms a frame) | raster threads (ms a frame) |\n'
printf '|---|---|---|---|---|---|---|\n'
IFS=, read -r -a list <<< "$cases"
for case in "${list[@]}"; do
  name=${case%%:*}
  keys=${case#*:}
  for b in "$@"; do rm -f "$work/$(echo "$b" | md5sum | cut -c1-8).log"; done
  for _ in $(seq "$rounds"); do
    for b in "$@"; do measure "$b" "$keys" "$work/$(echo "$b" | md5sum | cut -c1-8).log"; done
  done
  for b in "$@"; do
    log="$work/$(echo "$b" | md5sum | cut -c1-8).log"
    # Per frame: the drawing time, and the main and raster threads' processor time.
    awk 'BEGIN { first = 1 }
      NF == 0 { first = 1; next }
      { if (!first) print $3 - end, $6 - main, $8 - raster
        first = 0; end = $5; main = $6; raster = $8 }' "$log" | sort -n |
      awk -v name="$name" -v build="$b" '
        { d[NR] = $1; sum += $1; if ($1 > 33) late++; main += $2; raster += $3 }
        END {
          n = NR
          printf "| %s | %s | %d | %.1f / %.1f / %.1f / %.1f / %.1f | %d | %.1f | %.1f |\n", name, build, n,
            sum / n, d[int(n * 0.5)], d[int(n * 0.9)], d[int(n * 0.99)], d[n], late, main / n, raster / n
        }'
  done
done
