#!/usr/bin/env bash
# A measured network game of four: the host and two joiners the Linux build,
# one joiner the Windows build under Wine, each on an Xvfb of its own, every
# joiner reaching the host through bench/net_stream_delay.py, or, with
# MEASURE_LINK=netns, the host in one network namespace and the joiners in
# another, joined by scripts/net_relay.py, which delays, jitters and loses
# every IP packet (needs root). Every player
# presses keys all the time (a key down or up every few tenths of a second,
# now and then Space or C), the bots chase. At the end: the host's count of
# checksums compared and differed, each Linux machine's line of corrections,
# and the frames per second and longest frame interval of the host and one
# Linux joiner.
# Usage: bench/measure_net_four.sh [build folder]   (default build-test, after ./test.sh)
#   MEASURE_MINUTES   length of the game, default 10
#   MEASURE_DELAY     one-way delay in ms, default 100; MEASURE_JITTER ± ms each way, default 10
#   MEASURE_DISPLAYS  four X display numbers, default "264 265 266 267" (the last one Wine's)
#   MEASURE_LINK      "stream" (default) or "netns"; MEASURE_LOSS the share of packets lost
#                     each way (netns only), default 0; NET_PREFIX names the namespaces, default qnet-
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/bench/net_link.sh"
build="$(cd "${1:-$root/build-test}" && pwd)"
minutes=${MEASURE_MINUTES:-10}
delay=${MEASURE_DELAY:-100}
jitter=${MEASURE_JITTER:-10}
read -r dh da db dw <<< "${MEASURE_DISPLAYS:-264 265 266 267}"
link=${MEASURE_LINK:-stream}
loss=${MEASURE_LOSS:-0}
prefix=${NET_PREFIX:-qnet-}
nsa="${prefix}a" nsb="${prefix}b"
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1
  sleep 1
  [ "$link" = netns ] && net_link_down "$nsa" "$nsb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
for d in $dh $da $db $dw; do
  Xvfb :$d -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
done
sleep 1
DISPLAY=:$dw openbox >/dev/null 2>&1 &
pids+=($!)
# Wine makes its sockets in its server: in netns mode that server runs in the
# joiners' namespace.
wine_in=()
if [ "$link" = netns ]; then
  net_link_up "$nsa" "$nsb"
  wine_in=(ip netns exec "$nsb")
fi
mkdir -p "$work/prefix"
DISPLAY=:$dw WINEPREFIX=$work/prefix WINEDLLOVERRIDES='mscoree,mshtml=' WINEDEBUG=-all "${wine_in[@]}" wineboot -i >/dev/null 2>&1
port=$((28000 + RANDOM % 500 * 4))
for n in host a b; do mkdir -p "$work/$n"; cp -r "$root/Maps" "$work/$n/"; done
mkdir -p "$work/w"
cp "$build/windows/quandor.exe" "$work/w/"

run() {  # name display [netns:NS] arguments...
  local n=$1 d=$2 in=()
  shift 2
  case "${1:-}" in netns:*) in=(ip netns exec "${1#netns:}"); shift ;; esac
  (cd "$work/$n" && DISPLAY=:$d HOME="$work/$n" LD_PRELOAD="$build/tests/e2e/libquandor_swap_probe.so" \
    QUANDOR_SWAP_LOG="$work/$n/swaps" exec "${in[@]}" "$build/quandor" "$@" >"$work/$n/log" 2>&1) &
  pids+=($!)
}
if [ "$link" = netns ]; then
  python3 "$root/scripts/net_relay.py" "$nsa" qt "$nsb" qt "$delay" "$((jitter * 2))" "$loss" &
  pids+=($!)
  run host "$dh" "netns:$nsa" --host 10.77.0.1:24680
  sleep 1
  run a "$da" "netns:$nsb" --join 10.77.0.1:24680
  run b "$db" "netns:$nsb" --join 10.77.0.1:24680
  (cd "$work/w" && DISPLAY=:$dw WINEPREFIX=$work/prefix WINEDEBUG=-all LIBGL_ALWAYS_SOFTWARE=1 \
    exec ip netns exec "$nsb" wine quandor.exe --join 10.77.0.1:24680 >"$work/w/log" 2>&1) &
  pids+=($!)
else
  run host "$dh" --host "127.0.0.1:$port"
  sleep 1
  for i in 1 2 3; do
    python3 "$root/bench/net_stream_delay.py" $((port + i)) "$port" "$delay" "$jitter" &
    pids+=($!)
  done
  sleep 0.5
  run a "$da" --join "127.0.0.1:$((port + 1))"
  run b "$db" --join "127.0.0.1:$((port + 2))"
  (cd "$work/w" && DISPLAY=:$dw WINEPREFIX=$work/prefix WINEDEBUG=-all LIBGL_ALWAYS_SOFTWARE=1 \
    exec wine quandor.exe --join "127.0.0.1:$((port + 3))" >"$work/w/log" 2>&1) &
  pids+=($!)
fi
for _ in $(seq 120); do [ "$(grep -c ' joins ' "$work/host/log")" -ge 3 ] && break; sleep 1; done
grep ' joins ' "$work/host/log"
for d in $dh $da $db $dw; do DISPLAY=:$d xdotool mousemove 320 240; done
DISPLAY=:$dh xdotool key c

# One player's keys, for as long as the game lasts.
player() {
  local d=$1 keys=(Up Left Right Down period comma Up Up shift)
  while true; do
    k=${keys[$((RANDOM % ${#keys[@]}))]}
    DISPLAY=:$d xdotool keydown "$k"
    sleep 0.$((RANDOM % 5 + 1))
    DISPLAY=:$d xdotool keyup "$k"
    [ $((RANDOM % 60)) = 0 ] && DISPLAY=:$d xdotool key space
    [ $((RANDOM % 200)) = 0 ] && DISPLAY=:$d xdotool key c c c c c
    sleep 0.$((RANDOM % 3))
  done
}
players=()
for d in $dh $da $db $dw; do
  player "$d" &
  players+=($!)
  pids+=($!)
done
nh=$(wc -l < "$work/host/swaps")
na=$(wc -l < "$work/a/swaps")
sleep $((minutes * 60))
kill "${players[@]}" 2>/dev/null
rate() {
  awk -v from="$2" 'NR > from { if (n++) { g = $1 - p; if (g > m) m = g } else f = $1; p = $1 }
    END { printf "%.1f frames/s, longest interval %.0f ms", (n - 1) / ((p - f) / 1e6), m / 1000 }' "$1"
}
echo "host: $(rate "$work/host/swaps" "$nh"); joiner: $(rate "$work/a/swaps" "$na")"
for d in $dw $db $da $dh; do
  DISPLAY=:$d xdotool keyup shift Up Left Right Down period comma
  DISPLAY=:$d xdotool key Escape
  sleep 3
done
for n in host a b w; do
  cat "$work/$n/log" "$work/$n/quandor.log" 2>/dev/null |
    grep -a "prediction:\|checksums compared\|out of step\|dropped\|alone" | sed "s/^/$n: /"
done
