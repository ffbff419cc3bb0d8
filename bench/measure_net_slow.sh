#!/usr/bin/env bash
# What a slow peer costs the others: a host and a joiner, each the real
# program on an Xvfb of its own, and a third player whose program is stopped
# and let go again (SIGSTOP, SIGCONT), the host in one network namespace and
# both joiners in another, joined by scripts/net_relay.py. For each case: how
# long the host and the good joiner spent in frames slower than 25 a second
# (the sum of their frame intervals over 40 ms) from the moment the slow
# player began, and how the host ended that player.
# Usage: bench/measure_net_slow.sh [build folder]   (default build-test)   (root: namespaces)
#   SLOW_CASES   "stop-seconds run-seconds" pairs separated by commas: the slow
#                program is stopped for the first and runs for the second, over
#                and over; default "30 0,0.45 0.05,0.6 0.6,4.5 0.1" (the second:
#                an input burst every half second)
#   NET_LINK     "round-trip-ms jitter-ms loss", default "200 20 0.02"
#   NET_PREFIX   prefix of the namespaces made and removed, default qnet-
#   NET_DISPLAYS three X display numbers, default "272 273 274"
#   SLOW_SECONDS how long each case watches, default 20
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/net_link.sh"
build="$(cd "${1:-$root/build-test}" && pwd)"
program="$build/quandor"
probe="$build/tests/e2e/libquandor_swap_probe.so"
cases=${SLOW_CASES:-30 0,0.45 0.05,0.6 0.6,4.5 0.1}
read -r rtt jitter loss <<< "${NET_LINK:-200 20 0.02}"
prefix=${NET_PREFIX:-qnet-}
read -r dh dj ds <<< "${NET_DISPLAYS:-272 273 274}"
watch=${SLOW_SECONDS:-20}
a="${prefix}a" b="${prefix}b"
net_session "$a" "$b"

run() {  # name display namespace arguments...
  local n=$1 d=$2 ns=$3
  shift 3
  rm -rf "${work:?}/$n"
  mkdir -p "$work/$n"
  cp -r "$root/Maps" "$work/$n/"
  (cd "$work/$n" && HOME="$work/$n" DISPLAY=":$d" LD_PRELOAD="$probe" QUANDOR_SWAP_LOG="$work/$n/swaps" \
    exec ip netns exec "$ns" "$program" "$@" >"$work/$n/log" 2>&1) &
  pids+=($!)
  last=$!
}

# Of a swap log, from a time (µs) on for a number of seconds: the time spent in
# frame intervals longer than 40 ms (slower than 25 frames a second), and the
# longest interval.
slow_seconds() {  # log from-µs seconds
  awk -v from="$2" -v n="$3" '$1 >= from && $1 <= from + n * 1e6 { if (p) { g = $1 - p; if (g > 40000) t += g; if (g > m) m = g } p = $1 }
    END { printf "%.1f s (longest %.1f s)", t / 1e6, m / 1e6 }' "$1"
}

net_xvfb "$dh" "$dj" "$ds"

printf '| slow player | host: time below 25 frames/s | joiner: time below 25 frames/s | the slow player |\n'
printf '|---|---|---|---|\n'
IFS=, read -r -a list <<< "$cases"
for c in "${list[@]}"; do
  read -r stop go <<< "$c"
  net_link_up "$a" "$b"
  python3 "$root/scripts/net_relay.py" "$a" qt "$b" qt "$((rtt / 2))" "$jitter" "$loss" &
  relay=$!
  pids+=($relay)
  run host "$dh" "$a" --host 10.77.0.1:24680
  wait_for "$work/host/log" hosting
  run join "$dj" "$b" --join 10.77.0.1:24680
  wait_for "$work/host/log" "player 2 joins"
  run slow "$ds" "$b" --join 10.77.0.1:24680
  slow=$last
  wait_for "$work/host/log" "player 3 joins"
  sleep 3
  DISPLAY=":$dh" xdotool key c
  sleep 3
  from=$(tail -n 1 "$work/host/swaps" | cut -d' ' -f1)
  # The slow player's program: stopped and let go, over and over.
  end=$((SECONDS + watch))
  while [ $SECONDS -lt $end ] && ! grep -q "player 3 .*dropped" "$work/host/log"; do
    kill -STOP "$slow"
    sleep "$stop"
    kill -CONT "$slow"
    [ "$go" = 0 ] || sleep "$go"
  done
  kill -CONT "$slow" 2>/dev/null || true
  rest=$((end - SECONDS))
  [ $rest -gt 0 ] && sleep $rest
  how=$(grep -o "player 3 ([^)]*) dropped: .*" "$work/host/log" | sed 's/^player 3 ([^)]*) //' || true)
  printf '| stopped %s s, runs %s s | %s | %s | %s |\n' "$stop" "$go" \
    "$(slow_seconds "$work/host/swaps" "$from" "$watch")" "$(slow_seconds "$work/join/swaps" "$from" "$watch")" \
    "${how:-not dropped}"
  for d in "$ds" "$dj" "$dh"; do DISPLAY=":$d" xdotool key Escape || true; sleep 0.5; done
  sleep 1
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  grep -h "differed" "$work/host/log" | sed 's/^/    /' >&2 || true
  net_link_down "$a" "$b"
done
