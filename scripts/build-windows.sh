#!/usr/bin/env bash
# Cross-builds the Windows program on Debian: installs the mingw-w64 compilers
# and the PNG encoder's header and glibc's sources (its sin, cos and atan are
# compiled in) if they are missing, builds a static build-windows/quandor.exe
# with warnings as errors, checks that it needs only the system's DLLs, and
# packs build-windows/quandor-windows.zip (the exe, Maps, Demos, how to play and
# glibc's licence). JOBS sets the number of compile jobs (default: one a
# processor).
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(cmake make g++-mingw-w64-x86-64-posix libstb-dev glibc-source)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

out=build-windows
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUANDOR_WERROR=ON >/dev/null
cmake --build "$out" -j "${JOBS:-$(nproc)}"
x86_64-w64-mingw32-strip "$out/quandor.exe"
scripts/check-windows-imports.sh "$out/quandor.exe"

# The zip holds one folder, Quandor, ready to start from.
stage="$out/package/Quandor"
rm -rf "$out/package" "$out/quandor-windows.zip"
mkdir -p "$stage"
cp "$out/quandor.exe" "$stage/"
cp -r Maps Demos "$stage/"
sed 's/$/\r/' windows/HOW-TO-PLAY.txt >"$stage/HOW-TO-PLAY.txt"
# The exe holds glibc's sin, cos and atan, under the LGPL 2.1 or later.
sed 's/$/\r/' "$out"/windows/libm/glibc-*/COPYING.LIB >"$stage/COPYING.LIB.txt"
(cd "$out/package" && cmake -E tar cf ../quandor-windows.zip --format=zip Quandor)
echo "$out/quandor.exe and $out/quandor-windows.zip"
