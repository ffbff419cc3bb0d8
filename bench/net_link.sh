# Sourced by the network measurements: two network namespaces, each with a
# TUN device "qt" of a point-to-point link, 10.77.0.1 in the first and
# 10.77.0.2 in the second, for scripts/net_relay.py to join. Needs root.
net_link_up() {  # namespace-a namespace-b
  ip netns add "$1"
  ip netns add "$2"
  local side ns mine theirs
  for side in "$1 10.77.0.1 10.77.0.2" "$2 10.77.0.2 10.77.0.1"; do
    read -r ns mine theirs <<< "$side"
    ip netns exec "$ns" ip link set lo up
    ip netns exec "$ns" ip tuntap add dev qt mode tun
    ip netns exec "$ns" ip addr add "$mine" peer "$theirs" dev qt
    ip netns exec "$ns" ip link set qt up
  done
}
net_link_down() {  # namespace-a namespace-b
  ip netns del "$1" 2>/dev/null || true
  ip netns del "$2" 2>/dev/null || true
}

# A measurement's folder ($work), its processes (add their pids to $pids)
# and its two namespaces, all removed when the script ends, also when it is
# interrupted. Stopped processes are woken first so that they can end.
net_session() {  # namespace-a namespace-b
  work="$(mktemp -d)"
  pids=()
  net_session_ns=("$1" "$2")
  trap net_session_end EXIT
  trap 'exit 1' INT TERM
}
net_session_end() {
  local p
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  net_link_down "${net_session_ns[@]}"
  rm -rf "$work"
}

# Waits up to 15 s for a text in a file; else shows the file and ends.
wait_for() {  # file text
  for _ in $(seq 300); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "no '$2' in $1:" >&2; cat "$1" >&2; exit 1
}

# Starts a 640 x 480 Xvfb on each display number given (its pid in $pids)
# and waits until each answers.
net_xvfb() {  # display-number...
  local x
  for x in "$@"; do
    Xvfb ":$x" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
  done
  for x in "$@"; do
    for _ in $(seq 100); do DISPLAY=":$x" xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  done
}
