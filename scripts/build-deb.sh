#!/usr/bin/env bash
# Installs what is missing, builds the program for /usr and makes
# build-deb/quandor_<version>_<arch>.deb: the stripped program, the maps, the
# menu entry and icon, the copyright and changelog, and dependencies computed
# from the libraries the program links. Then lintian checks it.
# Usage: scripts/build-deb.sh [build folder]   (default build-deb; JOBS sets
# the parallel build jobs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-deb}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
cd "$root"
scripts/install-deps.sh deb

version="$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)"
arch="$(dpkg --print-architecture)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUANDOR_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quandor

# Staged where dpkg-shlibdeps looks for a package's files.
pkg="$build/pkg"
stage="$pkg/debian/quandor"
rm -rf "$pkg"
mkdir -p "$pkg/debian"
umask 022
DESTDIR="$stage" cmake --install "$build" >/dev/null
gzip -9n "$stage/usr/share/man/man6/quandor.6"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/games/quandor"

doc="$stage/usr/share/doc/quandor"
mkdir -p "$doc"
cp packaging/debian/copyright "$doc/copyright"
gzip -9nc packaging/debian/changelog > "$doc/changelog.gz"

# dpkg-shlibdeps reads the package names from a debian/control of its own.
# The libraries linked name their packages: SDL2, X11, GL and GLU, and the
# port mapping's libminiupnpc17 and libnatpmp1.
printf 'Source: quandor\n\nPackage: quandor\nArchitecture: any\n' > "$pkg/debian/control"
depends="$(cd "$pkg" && dpkg-shlibdeps -O "debian/quandor/usr/games/quandor" | sed -n 's/^shlibs:Depends=//p')"
# SDL opens the GLX library at run time rather than linking it: libgl1 brings
# it, with the system's GL driver.
depends="$depends, libgl1"
# SDL draws the window's frame on Wayland through libdecor, whose frames come
# from a plugin that nothing else pulls in.
depends="$depends, libdecor-0-plugin-1-cairo"

mkdir -p "$stage/DEBIAN"
cat > "$stage/DEBIAN/control" <<EOF
Package: quandor
Version: $version
Architecture: $arch
Maintainer: $(dpkg-parsechangelog -l packaging/debian/changelog -S Maintainer)
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)
Depends: $depends
Section: games
Priority: optional
Description: real-time 3D maze walker
 One window drawn with OpenGL: a maze read from a text map, the player and
 up to 29 bots walking, running and jumping through it, onto each other's
 heads too. First-person, third-person and top views, fog, a reflective
 floor, an overhead map and five bot modes. Several maps are included.
EOF
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/games/quandor"

deb="$build/quandor_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
# Errors fail the build; warnings are shown. The package's path comes last.
lintian --fail-on error "$deb" >&2
echo "$deb"
