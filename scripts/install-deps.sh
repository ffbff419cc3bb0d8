#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing)
# needs; does nothing when all of them are present.
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri xfonts-base)
if [ "${1:-}" = "test" ]; then
  packages+=(libosmesa6-dev googletest libgtest-dev libbenchmark-dev xvfb xdotool openbox x11-utils libx11-dev libxfixes-dev zlib1g-dev)
  # clang's libFuzzer and sanitizer runtimes for the fuzz build.
  packages+=(clang libclang-rt-14-dev)
  # The Windows cross-build (mingw-w64) and its runs under Wine.
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 fonts-wine)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
