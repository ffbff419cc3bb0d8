#!/usr/bin/env bash
# Records the shipped demo, Demos/Colonnade.qdm: the real program on the
# shipped start map, full-screen on its own 1280 x 720 Xvfb, played for about
# a minute by xdotool with real keys and mouse moves. It walks, runs, jumps
# and looks around with the mouse, goes through every view, turns fog, the
# reflective floor and the overhead map off and on, and takes the bots
# through every mode. The program keys its own ticks, so a new recording
# differs from the last in detail, never in sync.
# Usage: scripts/record-demo.sh [OUTPUT]   (builds build/quandor if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-Demos/Colonnade.qdm}")
bin=build/quandor
if [ ! -x "$bin" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUANDOR_TESTS=OFF >/dev/null
  cmake --build build -j "$(nproc)" --target quandor
fi
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "record-demo: needs $tool (scripts/install-deps.sh test)" >&2; exit 1; }
done
mkdir -p "$(dirname "$out")"

work=$(mktemp -d "${TMPDIR:-/tmp}/quandor-record-XXXXXX")
xvfb_pid=""
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A server of our own on the first free display.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

"$bin" --record "$out" &
game_pid=$!
for _ in $(seq 100); do xdotool search --name '^Quandor$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1

key() { xdotool key "$@"; }
down() { xdotool keydown "$@"; }
up() { xdotool keyup "$@"; }
# Turns by dx, dy pixels a step, for about 0.15 s a step.
look() {
  local dx=$1 dy=$2 steps=$(($3 * 3 / 2))
  for _ in $(seq "$steps"); do
    xdotool mousemove_relative -- "$dx" "$dy"
    sleep 0.1
  done
}

# First person: walk down the hall, looking around; run; jump.
down Up
look 6 0 15
look -6 2 10
look 0 -2 10
down shift
look 10 0 15
up shift
key ctrl; sleep 0.8
key ctrl; sleep 0.8
# Fog off and on, the reflective floor, the overhead map.
key f; look -8 0 15
key f; key w; look 8 0 20
key m; look -8 0 20
key m; key w
# The bots chase, follow the player's controls, idle, stand, and wander again.
key c; look 5 0 20
key c; up Up; down Left; sleep 1; up Left; down Up; look -5 0 15
key c; look 0 0 15
key c; look 6 0 15
key c
# Third person, closer and farther; then the top view, lower and higher.
key v; look -10 0 20
for _ in 1 2 3; do key KP_Add; sleep 0.2; done
down shift; look 8 0 15; up shift
key ctrl; sleep 1
for _ in 1 2 3 4 5 6; do key KP_Subtract; sleep 0.2; done
key v; look 8 0 20
for _ in 1 2 3 4; do key KP_Add; sleep 0.2; done
key w; look -6 0 15; key w
for _ in 1 2 3 4 5 6 7 8; do key KP_Subtract; sleep 0.2; done
key m; look 4 0 10; key m
# First person again, a chase to end on.
key v; key c
look 6 0 20
key ctrl; sleep 1
up Up
look -4 0 10
key Escape
wait "$game_pid"
game_pid=""
echo "recorded $out"
