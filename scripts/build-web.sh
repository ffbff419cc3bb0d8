#!/usr/bin/env bash
# Builds the game for web browsers: installs Emscripten and glibc's sources
# (its sin, cos and atan are compiled in, as on Windows) if they are missing,
# builds quandor.js and quandor.wasm with warnings as errors, and makes
# build-web/, a folder of static files with index.html, to serve as it is
# (python3 -m http.server in it). With "test" it also installs what the
# browser tests need: chromium, and puppeteer-core from npm into
# build-web-test/ (never into the repository). JOBS sets the number of
# compile jobs (default: one a processor).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh "$([ "${1:-}" = "test" ] && echo web-test || echo web)"

# Debian's emcc needs its acorn from Debian's node folder, which this node
# does not search by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
obj=build-web-obj
emcmake cmake -S . -B "$obj" -DCMAKE_BUILD_TYPE=Release -DQUANDOR_WERROR=ON >/dev/null
cmake --build "$obj" -j "${JOBS:-$(nproc)}"

out=build-web
rm -rf "$out"
mkdir -p "$out"
cp "$obj/quandor.js" "$obj/quandor.wasm" web/index.html "$out/"
# The wasm holds glibc's sin, cos and atan, under the LGPL 2.1 or later.
cp "$obj"/windows/libm/glibc-*/COPYING.LIB "$out/COPYING.LIB.txt"

if [ "${1:-}" = "test" ]; then
  # The browser tests' driver, kept beside the build.
  drv=build-web-test
  if [ ! -f "$drv/node_modules/puppeteer-core/package.json" ]; then
    mkdir -p "$drv"
    (cd "$drv" && [ -f package.json ] || echo '{"private": true}' >package.json)
    # npm's cache and logs in that folder too, not in the user's home.
    (cd "$drv" && npm install --cache "$PWD/npm-cache" --no-audit --no-fund --loglevel=error puppeteer-core@23)
  fi
fi
echo "$out/index.html"
