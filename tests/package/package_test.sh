#!/usr/bin/env bash
# The Debian package as a user gets it: built and checked by lintian (no
# errors), unpacked into a temporary root, its menu entry validated, and the
# unpacked program started as the entry starts it (its Exec in its Path
# folder) under a private Xvfb: it presents frames and Esc ends it with 0.
# Usage: package_test.sh <source folder> <build folder> <swap probe library>
set -euo pipefail
source="$1"; build="$2"; probe="$3"
work="$(mktemp -d)"
xvfb=""; prog=""
# On a failure the run's folder (its swap log, the unpacked root) is kept
# under the build folder and named.
cleanup() {
  local status=$?
  [ -n "$prog" ] && kill "$prog" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  if [ "$status" -ne 0 ] && [ -d "$work" ]; then
    rm -rf "$build/failed-run" && mv "$work" "$build/failed-run" && echo "logs kept in $build/failed-run" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# lintian leaves a file of its own in the temporary folder: that one goes with the work folder.
mkdir -p "$work/tmp"
deb="$(TMPDIR="$work/tmp" JOBS=2 "$source/scripts/build-deb.sh" "$build" | tail -n 1)"
echo "built and checked: $deb"
[ -f "$deb" ] || fail "no package"
dpkg-deb -f "$deb" Section | grep -qx games || fail "section is not games"

dpkg -x "$deb" "$work/root"
entry="$work/root/usr/share/applications/quandor.desktop"
desktop-file-validate "$entry" || fail "desktop entry"
grep -qx "Name=Quandor" "$entry" || fail "the entry is not named Quandor"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
# A file opened with the entry is the map to play.
[ "${exec_line% %f}" != "$exec_line" ] || fail "Exec=$exec_line takes no file"
exec_path="${exec_line% %f}"
start_folder="$(sed -n 's/^Path=//p' "$entry")"
[ "$exec_path" = /usr/games/quandor ] || fail "Exec=$exec_path"
[ -f "$work/root$start_folder/Maps/MapFile.txt" ] || fail "no Maps in the entry's folder $start_folder"
cmp -s "$work/root$start_folder/Demos/Colonnade.qdm" "$source/Demos/Colonnade.qdm" || fail "no shipped demo in $start_folder/Demos"
icon="$(sed -n 's/^Icon=//p' "$entry")"
[ -f "$work/root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon"
file "$work/root$exec_path" | grep -q ", stripped" || fail "the program is not stripped"
# Started from a folder without Maps, the installed program looks for them
# in the package's data folder, the entry's start folder.
grep -qaF "$start_folder" "$work/root$exec_path" || fail "the program does not know its data folder $start_folder"

# A display of its own: Xvfb picks a free number and reports it. The
# deadlines below are for states (the display, ten frames, the exit), generous
# for a loaded two-core machine.
mkfifo "$work/display"
exec {fd}<>"$work/display"
Xvfb -displayfd "$fd" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
read -r -t 60 -u "$fd" number || fail "Xvfb did not start"
export DISPLAY=":$number"

swaps="$work/swaps.log"
(cd "$work/root$start_folder" && LD_PRELOAD="$probe" QUANDOR_SWAP_LOG="$swaps" exec "$work/root$exec_path") &
prog=$!
for _ in $(seq 600); do
  [ -f "$swaps" ] && [ "$(wc -l < "$swaps")" -ge 10 ] && break
  kill -0 "$prog" 2>/dev/null || fail "the program ended by itself"
  sleep 0.1
done
frames="$(wc -l < "$swaps" 2>/dev/null || echo 0)"
[ "$frames" -ge 10 ] || fail "only $frames frames presented"
xdotool key Escape
status=0
for _ in $(seq 300); do kill -0 "$prog" 2>/dev/null || break; sleep 0.1; done
kill -0 "$prog" 2>/dev/null && fail "still running after Esc"
wait "$prog" || status=$?
prog=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "the installed program presented $frames frames and ended on Esc with status 0"
