# Sourced by the measured-run scripts, after they set root and cpus: a work
# folder holding the shipped maps, an Xvfb on DISPLAY confined to the cores
# $cpus (start_x SIZE, stop_x), and at exit the program ($pid), the X server
# and the folder cleaned up.
work="$(mktemp -d)"
xpid=""
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -r "$root/Maps" "$work/"
export DISPLAY=${MEASURE_DISPLAY:-:$((200 + RANDOM % 300))}

start_x() {
  taskset -c "$cpus" Xvfb "$DISPLAY" -screen 0 "${1}x24" -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "no X server on $DISPLAY" >&2
  exit 1
}

stop_x() {
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  xpid=""
}
