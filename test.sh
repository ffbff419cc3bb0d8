#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: unit, drawing (offscreen Mesa) and end to end (Xvfb, xdotool).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_WERROR=ON >/dev/null
cmake --build build-test -j "$(nproc)"
cd build-test
ctest --output-on-failure -j "$(nproc)"
