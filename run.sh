#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the shipped maps.
set -euo pipefail
cd "$(dirname "$0")"

# A game needs a desktop to show its window on: said at once, before
# anything is installed or built.
no_display() {
  echo "run.sh: no display: $1; start ./run.sh on a desktop (over ssh with -X), or set DISPLAY or" \
    "WAYLAND_DISPLAY. Nothing was installed or built." >&2
  exit 1
}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  no_display "neither DISPLAY (X) nor WAYLAND_DISPLAY is set"
fi
if [ -z "${DISPLAY:-}" ]; then
  case "$WAYLAND_DISPLAY" in
    /*) socket=$WAYLAND_DISPLAY ;;
    *) socket=${XDG_RUNTIME_DIR:-/nonexistent}/$WAYLAND_DISPLAY ;;
  esac
  [ -S "$socket" ] || no_display "the Wayland display \"$WAYLAND_DISPLAY\" is not there ($socket)"
elif [[ "$DISPLAY" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A local X display has its socket; a remote one is left to the game to try.
  [ -S "/tmp/.X11-unix/X${BASH_REMATCH[2]}" ] || no_display "the X display \"$DISPLAY\" is not there"
fi

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUANDOR_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quandor
exec build/quandor
