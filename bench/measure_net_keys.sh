#!/usr/bin/env bash
# A measured run of a network game of two on loopback, each machine with its
# own Xvfb, the joiner reaching the host through a relay that delays the
# stream (bench/net_stream_delay.py), or, with MEASURE_LINK=netns, each in a
# network namespace of its own, joined by scripts/net_relay.py, which delays,
# jitters and loses every IP packet, the datagrams too (needs root): for each
# round trip, the frames per second each machine presents, its longest
# interval between two frames, and the median delay from a key to its own
# screen (bench/probe/key_to_screen.c: bots still, a still screen, a key, the
# first change); solo first.
# Usage: bench/measure_net_keys.sh [build folder]   (default build-test, after ./test.sh)
#   MEASURE_CASES     round trip:jitter[:loss] in ms (loss a share, 0.02: 2%, netns only),
#                     default "0:0 40:0 100:0 200:0 300:0 100:20 300:20"
#   MEASURE_LINK      "stream" (default) or "netns"; NET_PREFIX names the namespaces, default qnet-
#   MEASURE_SECONDS   length of the frame count, default 20
#   MEASURE_PRESSES   key presses per machine, default 15
#   MEASURE_DISPLAYS  two X displays, default ":260 :261"
#   MEASURE_CPUS      cores of the host and of the joiner (each with its X server), default "2,3 4,5"
#   MEASURE_BOTS      "still" (C four times, keys measured) or "chase" (C once, frames only), default still
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/net_link.sh"
build="$(cd "${1:-$root/build-test}" && pwd)"
program="$build/quandor"
probe="$build/tests/e2e/libquandor_swap_probe.so"
cases=${MEASURE_CASES:-0:0 40:0 100:0 200:0 300:0 100:20 300:20}
seconds=${MEASURE_SECONDS:-20}
presses=${MEASURE_PRESSES:-15}
read -r dh dj <<< "${MEASURE_DISPLAYS:-:260 :261}"
read -r ch cj <<< "${MEASURE_CPUS:-2,3 4,5}"
bots=${MEASURE_BOTS:-still}
link=${MEASURE_LINK:-stream}
prefix=${NET_PREFIX:-qnet-}
nsa="${prefix}a" nsb="${prefix}b"
modes="c c c c"
[ "$bots" = chase ] && modes="c"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ "$link" = netns ] && net_link_down "$nsa" "$nsb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
gcc -O2 -o "$work/key_to_screen" "$root/bench/probe/key_to_screen.c" -lX11 -l:libXtst.so.6

start_x() {  # display cores
  taskset -c "$2" Xvfb "$1" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do DISPLAY=$1 xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "no X server on $1" >&2
  exit 1
}

# Two namespaces, each with a TUN device of a point-to-point link, and the
# relay between them.
link_up() {  # one-way-ms jitter-ms loss
  net_link_up "$nsa" "$nsb"
  python3 "$root/scripts/net_relay.py" "$nsa" qt "$nsb" qt "$1" "$2" "$3" &
  relay=$!
  pids+=($relay)
}
link_down() {
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  net_link_down "$nsa" "$nsb"
}

run() {  # name display cores [ns] arguments...
  local name=$1 disp=$2 cpus=$3 in=()
  shift 3
  case "${1:-}" in netns:*) in=(ip netns exec "${1#netns:}"); shift ;; esac
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  cp -r "$root/Maps" "$work/$name/"
  (cd "$work/$name" && DISPLAY=$disp HOME="$work/$name" LP_NUM_THREADS=2 LD_PRELOAD="$probe" \
    QUANDOR_SWAP_LOG="$work/$name/swaps" exec taskset -c "$cpus" "${in[@]}" "$program" "$@" >"$work/$name/log" 2>&1) &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/$name/swaps" ] && break; sleep 0.05; done
  DISPLAY=$disp xdotool mousemove 320 240
}

# Frames per second and the longest interval (ms) of a swap log from line $2 on.
rate() {
  awk -v from="$2" 'NR > from { if (n++) { g = $1 - p; if (g > m) m = g } else f = $1; p = $1 }
    END { printf "%.1f (%.0f)", (n - 1) / ((p - f) / 1e6), m / 1000 }' "$1"
}

# The median key-to-screen delay (ms) on a display.
keys() {
  [ "$bots" = chase ] && { printf 'not measured'; return; }
  DISPLAY=$1 "$work/key_to_screen" "$presses" Left | grep -v none | sort -n |
    awk '{ v[NR] = $1 } END { if (NR) printf "%.0f (%.0f-%.0f)", v[int((NR + 1) / 2)], v[1], v[NR]; else printf "none" }'
}

printf '| round trip | jitter | loss | host frames/s (longest ms) | joiner frames/s (longest ms) | host key to screen, median (range) ms | joiner key to screen, median (range) ms |\n'
printf '|---|---|---|---|---|---|---|\n'
start_x "$dh" "$ch"
start_x "$dj" "$cj"

run solo "$dh" "$ch"
sleep 2
DISPLAY=$dh xdotool key --delay 60 $modes
sleep 3
n=$(wc -l < "$work/solo/swaps")
sleep "$seconds"
printf '| solo | | | %s | | %s | |\n' "$(rate "$work/solo/swaps" "$n")" "$(keys "$dh")"
DISPLAY=$dh xdotool key Escape
sleep 1

port=$((27000 + RANDOM % 1000))
for c in $cases; do
  IFS=: read -r rtt jitter loss <<< "$c"
  loss=${loss:-0}
  port=$((port + 2))
  if [ "$link" = netns ]; then
    link_up $((rtt / 2)) "$jitter" "$loss"
    run host "$dh" "$ch" "netns:$nsa" --host 10.77.0.1:24680
    sleep 0.3
    run join "$dj" "$cj" "netns:$nsb" --join 10.77.0.1:24680
  else
    run host "$dh" "$ch" --host "127.0.0.1:$port"
    python3 "$root/bench/net_stream_delay.py" $((port + 1)) "$port" $((rtt / 2)) $((jitter / 2)) &
    relay=$!
    pids+=($relay)
    sleep 0.3
    run join "$dj" "$cj" --join "127.0.0.1:$((port + 1))"
  fi
  for _ in $(seq 100); do grep -q "player 2 joins" "$work/host/log" && break; sleep 0.1; done
  sleep 2
  DISPLAY=$dh xdotool key --delay 60 $modes
  sleep 3
  nh=$(wc -l < "$work/host/swaps")
  nj=$(wc -l < "$work/join/swaps")
  sleep "$seconds"
  fh=$(rate "$work/host/swaps" "$nh")
  fj=$(rate "$work/join/swaps" "$nj")
  kj=$(keys "$dj")
  kh=$(keys "$dh")
  printf '| %s ms | %s ms | %s | %s | %s | %s | %s |\n' "$rtt" "$jitter" "$loss" "$fh" "$fj" "$kh" "$kj"
  DISPLAY=$dj xdotool key Escape
  sleep 0.5
  DISPLAY=$dh xdotool key Escape
  sleep 1
  if [ "$link" = netns ]; then link_down; else kill "$relay" 2>/dev/null || true; fi
  grep -h "prediction:\|checksums compared\|dropped" "$work/host/log" "$work/join/log" | sed 's/^/    /' >&2
done
