#!/usr/bin/env bash
# A measured network game over a slow, lossy link: a host and a joiner, each
# the real program on an Xvfb of its own, in two network namespaces joined by
# scripts/net_relay.py. For each case: each side's presented frames per second
# over a stretch after the game has settled, and the longest interval between
# two of its frames. The bots chase (C on the host).
# Usage: bench/measure_net.sh [build folder]   (default build)   (root: namespaces)
#   NET_CASES     "round-trip-ms jitter-ms loss transport" separated by commas,
#                 transport "udp" (as the game runs) or "tcp" (the relay loses
#                 every datagram); default "200 20 0 udp,300 20 0.02 udp,300 20 0.02 tcp"
#   NET_PREFIX    prefix of the namespaces made and removed, default qnet-
#   NET_DISPLAYS  two X display numbers, default "270 271"
#   MEASURE_SECONDS  length of the measured stretch, default 20
#   NET_BLACKOUT  seconds of a blackout of the link (every packet lost) in the
#                 middle of the stretch, default none
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/net_link.sh"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/quandor"
probe="$build/tests/e2e/libquandor_swap_probe.so"
cases=${NET_CASES:-200 20 0 udp,300 20 0.02 udp,300 20 0.02 tcp}
prefix=${NET_PREFIX:-qnet-}
read -r dh dj <<< "${NET_DISPLAYS:-270 271}"
seconds=${MEASURE_SECONDS:-20}
a="${prefix}a" b="${prefix}b"
net_session "$a" "$b"

# Frames per second and the longest interval (ms) of a swap log's stretch.
stretch() {  # log first-line last-line
  sed -n "$2,$3p" "$1" | awk 'NR == 1 { a = $1 } NR > 1 && $1 - p > g { g = $1 - p } { p = $1; b = $1; n = NR }
    END { printf "%.2f | %.0f", (n - 1) / ((b - a) / 1e6), g / 1000 }'
}

net_xvfb "$dh" "$dj"

printf '| round trip | jitter | loss | transport | host frames/s | host longest interval (ms) | joiner frames/s | joiner longest interval (ms) |\n'
printf '|---|---|---|---|---|---|---|---|\n'
IFS=, read -r -a list <<< "$cases"
for c in "${list[@]}"; do
  read -r rtt jitter loss transport <<< "$c"
  net_link_up "$a" "$b"
  drop=""
  [ "$transport" = tcp ] && drop=--drop-udp
  [ -n "${NET_BLACKOUT:-}" ] && drop="$drop --blackout $NET_BLACKOUT"
  python3 "$root/scripts/net_relay.py" "$a" qt "$b" qt "$((rtt / 2))" "$jitter" "$loss" $drop &
  relay=$!
  pids+=($relay)
  for side in host join; do rm -rf "$work/$side"; mkdir -p "$work/$side"; cp -r "$root/Maps" "$work/$side/"; done
  (cd "$work/host" && HOME="$work/host" DISPLAY=":$dh" LD_PRELOAD="$probe" QUANDOR_SWAP_LOG="$work/host/swaps" \
    exec ip netns exec "$a" "$program" --host 10.77.0.1:24680 >"$work/host/log" 2>&1) &
  host=$!
  pids+=($host)
  wait_for "$work/host/log" hosting
  (cd "$work/join" && HOME="$work/join" DISPLAY=":$dj" LD_PRELOAD="$probe" QUANDOR_SWAP_LOG="$work/join/swaps" \
    exec ip netns exec "$b" "$program" --join 10.77.0.1:24680 >"$work/join/log" 2>&1) &
  join=$!
  pids+=($join)
  wait_for "$work/host/log" "player 2 joins"
  sleep 3
  DISPLAY=":$dh" xdotool key c
  sleep 5
  h0=$(wc -l < "$work/host/swaps"); j0=$(wc -l < "$work/join/swaps")
  if [ -n "${NET_BLACKOUT:-}" ]; then
    sleep "$((seconds / 2))"
    kill -USR1 "$relay"
    sleep "$((seconds - seconds / 2))"
  else
    sleep "$seconds"
  fi
  h1=$(wc -l < "$work/host/swaps"); j1=$(wc -l < "$work/join/swaps")
  printf '| %s ms | %s ms | %s | %s | %s | %s |\n' "$rtt" "$jitter" "$loss" "$transport" \
    "$(stretch "$work/host/swaps" "$h0" "$h1")" "$(stretch "$work/join/swaps" "$j0" "$j1")"
  DISPLAY=":$dj" xdotool key Escape || true
  sleep 1
  DISPLAY=":$dh" xdotool key Escape || true
  wait "$join" "$host" 2>/dev/null || true
  grep -h "dropped\|differed\|alone" "$work/host/log" "$work/join/log" | sed 's/^/    /' >&2 || true
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  net_link_down "$a" "$b"
done
