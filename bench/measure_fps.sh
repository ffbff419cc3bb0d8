#!/usr/bin/env bash
# A measured run of the real program under Xvfb, program and X server confined
# to a few cores: frames per second, the 99th percentile and the longest
# interval between two presented frames, and the intervals over 40 ms, in each
# view with and without the reflective floor and with the overhead map, at
# several screen sizes, on the shipped map.
# Usage: bench/measure_fps.sh [build folder]   (default build-test, after ./test.sh)
#   MEASURE_CPUS     cores for the program and Xvfb (taskset list), default 2,3
#   MEASURE_THREADS  llvmpipe's raster threads (LP_NUM_THREADS), default 2
#   MEASURE_SIZES    screen sizes, default "1280x720 1920x1080 2560x1440"
#   MEASURE_SECONDS  length of each measured stretch, default 10
#   MEASURE_RUNS     runs of each case, default 1
#   MEASURE_CASES    cases as "view floor map" triples separated by commas
#   MEASURE_DISPLAY  X display, default a random one from :200
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
program="$build/quandor"
probe="$build/tests/e2e/libquandor_swap_probe.so"
cpus=${MEASURE_CPUS:-2,3}
threads=${MEASURE_THREADS:-2}
sizes=${MEASURE_SIZES:-1280x720 1920x1080 2560x1440}
seconds=${MEASURE_SECONDS:-10}
runs=${MEASURE_RUNS:-1}
cases=${MEASURE_CASES:-1 off off,2 off off,1 on off,2 on off,3 off off,1 off on}
. "$root/bench/confined_x.sh"

# Starts the program with the swap log $1; sets pid.
start() {
  (cd "$work" && LP_NUM_THREADS="$threads" LD_PRELOAD="$probe" QUANDOR_SWAP_LOG="$1" \
    exec taskset -c "$cpus" "$program" >/dev/null 2>&1) &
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

printf 'cores %s, LP_NUM_THREADS=%s, %s s per case\n\n' "$cpus" "$threads" "$seconds"
printf '| size | view | reflective floor | overhead map | frames per second | 99th percentile interval (ms) | longest (ms) | intervals over 40 ms |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for size in $sizes; do
  start_x "$size"
  IFS=, read -r -a list <<< "$cases"
  for case in "${list[@]}"; do
    read -r view mirror map <<< "$case"
    for run in $(seq "$runs"); do
      log="$work/swaps.log"
      rm -f "$log"
      start "$log"
      sleep 2
      keys=""
      for _ in $(seq 2 "$view"); do keys="$keys v"; done
      [ "$mirror" = on ] && keys="$keys w"
      [ "$map" = on ] && keys="$keys m"
      [ -n "$keys" ] && xdotool key --delay 50 $keys
      sleep 2
      before=$(wc -l < "$log")
      sleep "$seconds"
      after=$(wc -l < "$log")
      stop
      sed -n "${before},${after}p" "$log" > "$work/stretch.log"
      span=$(awk 'NR == 1 { a = $1 } { b = $1 } END { print (b - a) / 1e6 }' "$work/stretch.log")
      awk 'NR > 1 { print ($1 - prev) / 1000 } { prev = $1 }' "$work/stretch.log" | sort -n |
        awk -v size="$size" -v view="$view" -v mirror="$mirror" -v map="$map" -v span="$span" '
          { d[NR] = $1; if ($1 > 40) over++ }
          END {
            n = NR
            k = int(n * 0.99); if (k < n * 0.99) k++
            printf "| %s | %s | %s | %s | %.2f | %.1f | %.1f | %d of %d |\n", size, view, mirror, map,
              n / span, d[k], d[n], over, n
          }'
    done
  done
  stop_x
done
