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
