#!/usr/bin/env bash
# Whether greeted, silent connections keep a real player out: a host in one
# network namespace, and in another, joined by scripts/net_relay.py, as many
# connections as the game has bots that greet it and then say nothing
# (bench/net_greeters.py), then a real joiner. Prints what the host said of
# each, when the real joiner first tried, and whether and when it got in.
# Usage: bench/measure_net_silent.sh [build folder]   (default build-test)   (root: namespaces)
#   SILENT_COUNT  the silent connections, default 29
#   SILENT_AFTER  seconds between the last greeting and the real joiner's
#                 tries, as a list, default "0 1.5"
#   NET_LINK      "round-trip-ms jitter-ms loss", default "200 20 0.02"
#   NET_PREFIX    prefix of the namespaces made and removed, default qsil-
#   NET_DISPLAYS  two X display numbers, default "276 277"
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/net_link.sh"
build="$(cd "${1:-$root/build-test}" && pwd)"
program="$build/quandor"
count=${SILENT_COUNT:-29}
after=${SILENT_AFTER:-0 1.5}
read -r rtt jitter loss <<< "${NET_LINK:-200 20 0.02}"
prefix=${NET_PREFIX:-qsil-}
read -r dh dj <<< "${NET_DISPLAYS:-276 277}"
a="${prefix}a" b="${prefix}b"
net_session "$a" "$b"

net_link_up "$a" "$b"
python3 "$root/scripts/net_relay.py" "$a" qt "$b" qt "$((rtt / 2))" "$jitter" "$loss" &
pids+=($!)
net_xvfb "$dh" "$dj"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }
for n in host join; do mkdir -p "$work/$n"; cp -r "$root/Maps" "$work/$n/"; done
(cd "$work/host" && HOME="$work/host" DISPLAY=":$dh" exec ip netns exec "$a" "$program" --host 10.77.0.1:24680 \
  >"$work/host/log" 2>&1) &
pids+=($!)
for _ in $(seq 300); do grep -q hosting "$work/host/log" 2>/dev/null && break; sleep 0.05; done
ip netns exec "$b" python3 "$root/bench/net_greeters.py" 10.77.0.1 24680 "$count" >"$work/greeters" &
pids+=($!)
for _ in $(seq 600); do [ "$(grep -c ' joins ' "$work/host/log")" -ge "$count" ] && break; sleep 0.05; done
greeted=$(now)
echo "host: $(grep -c ' joins ' "$work/host/log") of $count silent connections welcomed"
for wait in $after; do
  sleep "$wait"
  tried=$(now)
  (cd "$work/join" && HOME="$work/join" DISPLAY=":$dj" exec ip netns exec "$b" "$program" --join 10.77.0.1:24680 \
    >"$work/join/log" 2>&1) &
  join=$!
  pids+=($join)
  got=""
  for _ in $(seq 200); do
    if grep -q "joins from .* (program [0-9]" "$work/host/log"; then
      got=$(now)
      break
    fi
    kill -0 "$join" 2>/dev/null || break
    sleep 0.05
  done
  if [ -n "$got" ]; then
    printf 'real joiner %s s after the last greeting: in after %s s\n' "$(minus "$tried" "$greeted")" \
      "$(minus "$got" "$tried")"
    break
  fi
  wait "$join" 2>/dev/null || true
  printf 'real joiner %s s after the last greeting: %s\n' "$(minus "$tried" "$greeted")" \
    "$(grep -o 'cannot join.*\|refused.*' "$work/join/log" | head -1)"
done
grep -v ' joins \|hosting' "$work/host/log" | sort | uniq -c | sed 's/^/    /'
