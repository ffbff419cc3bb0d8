#!/usr/bin/env bash
# The Linux and the Windows build compute the same game: the simulation's
# checksums over long runs on the big map and on the shipped start map, and
# sin, cos, sincos and atan over millions of arguments, bit for bit. The
# Windows programs run under Wine on a prefix made here and removed.
#   same_game.sh LINUX_BUILD WINDOWS_BUILD SOURCE_DIR [TICKS] [ARGUMENTS]
set -euo pipefail
linux="$1"
windows="$2"
src="$3"
ticks="${4:-100000}"
arguments="${5:-3000000}"

tmp="${TMPDIR:-/tmp}"
prefix="$(mktemp -d "$tmp/quandor-wine-same-XXXXXX")"
out="$(mktemp -d "$tmp/quandor-same-game-XXXXXX")"
cleanup() {
  WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  # The server's socket folder, named by the prefix's device and inode, in a
  # folder of Wine's own in the temporary folder: both go as well.
  local server d
  server="server-$(stat -c '%D' "$prefix" | sed 's/^0*//')-$(printf '%x' "$(stat -c '%i' "$prefix")")"
  for d in "$tmp"/wine-* "$tmp"/.wine-*; do
    [ -d "$d/$server" ] || continue
    rm -rf "${d:?}/$server"
    case "$(basename "$d")" in wine-*) rmdir "$d" 2>/dev/null || true ;; esac
  done
  rm -rf "$prefix" "$out"
}
trap cleanup EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
# Wine's home and desktop folders (menus, icons) inside the prefix's folder,
# never in the user's.
export HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/home/.config" XDG_DATA_HOME="$prefix/home/.local/share" \
  XDG_CACHE_HOME="$prefix/home/.cache"
mkdir -p "$HOME"
unset DISPLAY

status=0
# Runs one program on both builds with the same arguments and compares what
# they print, line by line.
same() {
  local name="$1" exe="$2"
  shift 2
  "$linux/$exe" "$@" >"$out/linux.txt"
  wine "$windows/$exe.exe" "$@" 2>/dev/null | tr -d '\r' >"$out/windows.txt"
  if cmp -s "$out/linux.txt" "$out/windows.txt"; then
    echo "same: $name ($(wc -l <"$out/linux.txt") lines)"
  else
    echo "DIFFERENT: $name; the first differing lines, Linux | Windows:"
    paste -d '|' "$out/linux.txt" "$out/windows.txt" | awk -F '|' '$1 != $2' >"$out/diff.txt" || true
    sed -n 1,3p "$out/diff.txt"
    status=1
  fi
}

start="$(head -n 1 "$src/Maps/MapFile.txt" | tr -d '\r')"
for map in Big.txt "$start"; do
  same "$map, every tick of 5000" quandor_longrun "$src/Maps/$map" 5000 1
  same "$map, every 100 ticks of $ticks" quandor_longrun "$src/Maps/$map" "$ticks" 100
done
same "sin, cos, sincos, atan of $arguments arguments a set" quandor_mathcheck hash game "$arguments"
exit $status
