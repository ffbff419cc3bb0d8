#!/usr/bin/env bash
# Makes the README's pictures again: builds the program and the end-to-end
# tests, plays the shipped map under Xvfb (the Pictures e2e test) and puts
# the screenshots into docs/: five views as PNG and a few seconds of play as
# an animated WebP.
# Usage: scripts/make-pictures.sh [build folder]   (default build-test; JOBS
# sets the parallel build jobs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-test}"
cd "$root"
scripts/install-deps.sh test
scripts/install-deps.sh pictures
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target quandor quandor_e2e

shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT
QUANDOR_PICTURES_DIR="$shots" "$build/tests/e2e/quandor_e2e" --gtest_filter='Pictures.*'

# ImageMagick's own convert (a different one may come first on the PATH).
convert=/usr/bin/convert
mkdir -p docs
for view in first-person third-person mirror-floor top-view overhead-map; do
  "$convert" "$shots/$view.png" -strip "docs/$view.png"
done
# 480 pixels wide, 80 ms a frame, lossy: under a megabyte.
for f in "$shots"/play-*.png; do
  "$convert" "$f" -resize 480x "${f%.png}-small.png"
done
img2webp -loop 0 -lossy -q 50 -m 6 -d 80 "$shots"/play-*-small.png -o docs/play.webp >/dev/null
ls -l docs
