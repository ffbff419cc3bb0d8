#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the shipped maps.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUANDOR_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quandor
exec build/quandor
