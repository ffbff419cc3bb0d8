#!/usr/bin/env bash
# A measured run of the Windows program under Wine on Xvfb with openbox, at
# 800 x 600 on the shipped maps: the frames per second that Wine's fps channel
# logs every 1.5 s, for a while of standing still in full-screen.
# Usage: bench/measure_wine.sh [build folder]   (default build-test, after ./test.sh)
# MEASURE_DISPLAY picks the X display; MEASURE_SECONDS the length (default 15);
# MEASURE_OPTIONS the program's options (such as --smooth).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-test}" && pwd)"
exe="$build/windows/quandor.exe"
[ -f "$exe" ] || { echo "no $exe: run ./test.sh first" >&2; exit 1; }
seconds=${MEASURE_SECONDS:-15}
options=${MEASURE_OPTIONS:-}
work="$(mktemp -d)"
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  kill $(jobs -p) 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=${MEASURE_DISPLAY:-:$((200 + RANDOM % 300))}
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display
mkdir -p "$work/home"
HOME="$work/home" openbox --sm-disable >/dev/null 2>&1 &
# Wine's server folder goes with the rest.
mkdir -p "$work/tmp"
export TMPDIR="$work/tmp" WINEPREFIX="$work/prefix" WINEDEBUG=-all LIBGL_ALWAYS_SOFTWARE=1
WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i >/dev/null 2>&1

mkdir -p "$work/run"
cp -r "$root/Maps" "$work/run/"
cp "$exe" "$work/run/"
# shellcheck disable=SC2086
(cd "$work/run" && WINEDEBUG=-all,+fps exec wine quandor.exe $options >"$work/fps.log" 2>&1) &
pid=$!
sleep "$seconds"
xdotool key Escape
wait "$pid" || true

# The first figure covers the start, before the first frames.
grep -o 'approx [0-9.]*fps' "$work/fps.log" | sed 's/approx //; s/fps//' | tail -n +2 | sort -n |
  awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "Wine logged no frame rate"; exit 1 }
    printf "frames per second under Wine: median %.2f, lowest %.2f, highest %.2f of %d figures\n",
      v[int((NR + 1) / 2)], v[1], v[NR], NR }'
