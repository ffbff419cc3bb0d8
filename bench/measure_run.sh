#!/usr/bin/env bash
# A measured run of the real program under Xvfb at 1280 x 720: frames per
# second, the shortest interval between two presented frames and the share of
# one processor core, in each view with and without the reflective floor and
# with the overhead map, on the shipped map and on a generated 1000 x 1000 map;
# the time to the first frame and the peak memory on a 1000 x 1000 rooms map,
# on the shipped map and on two sparse maps of 20000 and 30001 rows.
# Usage: bench/measure_run.sh [build folder]   (default build-test, after ./test.sh)
# MEASURE_DISPLAY picks the X display; MEASURE_BIG=0 skips the 1000 x 1000 map.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
program="$build/quandor"
probe="$build/tests/e2e/libquandor_swap_probe.so"
seconds=10
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

display=${MEASURE_DISPLAY:-:$((200 + RANDOM % 300))}
Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display
ticks=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# Starts the program in folder $1 with the swap log $2; sets pid.
start() {
  (cd "$1" && LD_PRELOAD="$probe" QUANDOR_SWAP_LOG="$2" exec "$program" >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 200); do [ -s "$2" ] && return 0; sleep 0.05; done
  echo "no frame from the program" >&2; exit 1
}

stop() {
  xdotool key Escape
  wait "$pid" || true
}

# Frames per second in folder $1 (its Maps folder holds the map), labelled $2:
# each view with and without the reflective floor, and the overhead map.
measure() {
  printf '\n%s\n\n' "$2"
  printf '| view | reflective floor | overhead map | frames per second | shortest interval (ms) | share of one core |\n'
  printf '|---|---|---|---|---|---|\n'
  for case in "1 off off" "1 on off" "2 off off" "2 on off" "3 off off" "3 on off" "1 off on"; do
    read -r view mirror map <<< "$case"
    log="$work/swaps-$view-$mirror-$map.log"
    rm -f "$log"
    start "$1" "$log"
    sleep 2
    keys=""
    for _ in $(seq 2 "$view"); do keys="$keys v"; done
    [ "$mirror" = on ] && keys="$keys w"
    [ "$map" = on ] && keys="$keys m"
    [ -n "$keys" ] && xdotool key --delay 50 $keys
    sleep 2
    before=$(wc -l < "$log"); c0=$(cpu_ticks "$pid"); t0=$(date +%s%N)
    sleep "$seconds"
    after=$(wc -l < "$log"); c1=$(cpu_ticks "$pid"); t1=$(date +%s%N)
    stop
    awk -v b="$before" -v a="$after" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        -v view="$view" -v mirror="$mirror" -v map="$map" '
      NR > b && NR <= a { if (prev) { d = $1 - prev; if (!min || d < min) min = d } prev = $1 }
      NR == b { prev = $1 }
      END {
        wall = (t1 - t0) / 1e9
        printf "| %s | %s | %s | %.1f | %.1f | %.2f |\n", view, mirror, map, (a - b) / wall, min / 1000, (c1 - c0) / hz / wall
      }' "$log"
  done
}

cp -r "$root/Maps" "$work/"
measure "$work" "Shipped map"

# A generated 1000 x 1000 map: 30% blocks at random, "@" in the middle.
mkdir -p "$work/random/Maps"
echo "Random.txt" > "$work/random/Maps/MapFile.txt"
awk 'BEGIN {
  srand(14)
  for (r = 0; r < 1000; r++) {
    line = ""
    for (c = 0; c < 1000; c++) {
      ch = (rand() < 0.3 || r == 0 || c == 0 || r == 999 || c == 999) ? "#" : " "
      if (r == 500 && c == 500) ch = "@"
      line = line ch
    }
    print line
  }
}' > "$work/random/Maps/Random.txt"
[ "${MEASURE_BIG:-1}" = 1 ] && measure "$work/random" "Generated 1000 x 1000 map, 30% blocks"

# A generated 1000 x 1000 map: rooms of 9 x 9 open squares in a grid of walls.
mkdir -p "$work/big/Maps"
echo "Big.txt" > "$work/big/Maps/MapFile.txt"
awk 'BEGIN {
  for (r = 0; r < 1000; r++) {
    line = ""
    for (c = 0; c < 1000; c++) {
      ch = (r % 10 == 0 || c % 10 == 0) ? "#" : " "
      if ((r % 10 == 0 && c % 10 == 5) || (c % 10 == 0 && r % 10 == 5)) ch = " "
      if (r == 0 || c == 0 || r == 999 || c == 999) ch = "#"
      if (r == 5 && c == 5) ch = "@"
      line = line ch
    }
    print line
  }
}' > "$work/big/Maps/Big.txt"
t0=$(date +%s%N)
start "$work/big" "$work/big.log"
t1=$(date +%s%N)
sleep 3
hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
stop
printf '\nStart on a 1000 x 1000 map, to the first presented frame: %d ms\n' $(((t1 - t0) / 1000000))
printf 'Peak memory on that map: %d MB\n' $((hwm / 1024))

# Start and peak memory on the shipped map and on two sparse maps: one line of
# blocks as wide as the map, empty lines, and a short last line with the start.
measure_start() {
  t0=$(date +%s%N)
  start "$1" "$1/start.log"
  t1=$(date +%s%N)
  sleep 3
  hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
  stop
  printf '%s: first frame after %d ms, peak memory %d MB\n' "$2" $(((t1 - t0) / 1000000)) $((hwm / 1024))
}
printf '\n'
measure_start "$work" "Shipped map"
for size in "20000 20000" "30001 30000"; do
  set -- $size
  mkdir -p "$work/sparse$1/Maps"
  echo "Sparse.txt" > "$work/sparse$1/Maps/MapFile.txt"
  { head -c "$2" /dev/zero | tr '\0' '#'; echo; head -c $(($1 - 2)) /dev/zero | tr '\0' '\n'; echo '^@^'; } \
    > "$work/sparse$1/Maps/Sparse.txt"
  measure_start "$work/sparse$1" "Sparse $1 x $2 map"
done
