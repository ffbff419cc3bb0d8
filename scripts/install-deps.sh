#!/usr/bin/env bash
# Installs the Debian packages that building (and, with "test", testing)
# needs; "deb" adds the packaging tools, "pictures" the image tools; "web" and
# "web-test" are the browser build's and its tests' alone. Does nothing when
# all of them are present. With "--list" after the kind ("" for the build
# alone), it only prints their names.
set -euo pipefail

# libstb-dev: the PNG encoder of the screenshots (header only; the Windows
# cross-build takes the same header).
# libdecor-0-plugin-1-cairo: the window's frame on Wayland (SDL_VIDEODRIVER=wayland).
# libxi-dev: raw pointer motion through XWayland; libwayland-dev and
# wayland-protocols: relative pointer motion natively on Wayland.
# libminiupnpc-dev, libnatpmp-dev: the host asks the router to forward its port.
packages=(cmake g++ make pkg-config libsdl2-dev libx11-dev libxi-dev libwayland-dev wayland-protocols libgl-dev libglu1-mesa-dev libgl1-mesa-dri xfonts-base libstb-dev
  libdecor-0-plugin-1-cairo libminiupnpc-dev libnatpmp-dev)
if [ "${1:-}" = "test" ]; then
  packages+=(libosmesa6-dev googletest libgtest-dev libbenchmark-dev xvfb xdotool openbox x11-utils libx11-dev libxfixes-dev zlib1g-dev)
  # The network tests' namespaces and the relay of their slow, lossy link.
  packages+=(iproute2 python3)
  # The router of the port-mapping tests: its firewall and its UPnP and NAT-PMP daemon.
  packages+=(nftables miniupnpd-nftables)
  # The window managers of the desktop tests, their session bus, kwin's frames
  # and GNOME on Wayland's XWayland.
  packages+=(metacity mutter kwin-x11 kwin-wayland kwin-style-breeze xfwm4 icewm fluxbox i3-wm dbus xwayland)
  # GIO for the Wayland tests, which drive mutter's remote-desktop interface.
  packages+=(libglib2.0-dev)
  # sway on Wayland: wtype types keys, and the tests' virtual pointer is
  # built on libwayland's client library and scanner.
  packages+=(sway wtype libwayland-bin)
  # Two monitors on one X server: Xorg with the dummy video driver, and xrandr.
  packages+=(xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)
  # clang's libFuzzer and sanitizer runtimes for the fuzz build.
  packages+=(clang libclang-rt-14-dev)
  # The Windows cross-build (mingw-w64, glibc's sources for its maths) and its
  # runs under Wine.
  packages+=(g++-mingw-w64-x86-64-posix glibc-source wine wine64 fonts-wine)
  # The browser build and its tests in headless chromium, driven from node
  # (npm brings puppeteer-core).
  packages+=(emscripten chromium)
  want_npm=1
fi
# The browser build alone (scripts/build-web.sh), and with "web-test" what its
# tests need.
if [ "${1:-}" = "web" ] || [ "${1:-}" = "web-test" ]; then
  packages=(cmake make emscripten glibc-source libstb-dev)
fi
if [ "${1:-}" = "web-test" ]; then
  packages+=(chromium xvfb)
  want_npm=1
fi
# npm, unless a node of another origin brings its own (Debian's would not
# install beside it); a fresh Debian 12 has none, so the list names it.
if [ -n "${want_npm:-}" ] && { [ "${2:-}" = "--list" ] || ! command -v npm >/dev/null; }; then
  packages+=(npm)
fi
# The Debian package (scripts/build-deb.sh), which the tests build and check too.
if [ "${1:-}" = "deb" ] || [ "${1:-}" = "test" ]; then
  packages+=(dpkg-dev lintian desktop-file-utils file)
fi
# The README's pictures and animation (scripts/make-pictures.sh).
if [ "${1:-}" = "pictures" ]; then
  packages+=(imagemagick webp)
fi

# "--list" after the kind prints the packages and installs nothing.
if [ "${2:-}" = "--list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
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

# Runs an apt-get command; while another apt or dpkg holds its locks (a
# second install, the daily upgrade) it waits, up to half an hour, instead
# of failing.
apt_waiting() {
  local log start=$SECONDS
  log=$(mktemp "${TMPDIR:-/tmp}/quandor-apt-XXXXXX")
  while :; do
    set +e
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=60 "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 0 ]; then rm -f "$log"; return 0; fi
    if ! grep -qiE "could not get lock|unable to acquire the dpkg frontend lock|unable to lock" "$log" ||
       [ $((SECONDS - start)) -ge 1800 ]; then
      rm -f "$log"
      return "$status"
    fi
    echo "install-deps: apt is busy with another install; waiting for its lock"
    sleep 10
  done
}

echo "Installing: ${missing[*]}"
apt_waiting update
apt_waiting install -y --no-install-recommends "${missing[@]}"
