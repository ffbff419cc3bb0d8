#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: unit, drawing (offscreen Mesa) and end to end (Xvfb, xdotool);
# then the unit and drawing tests under the sanitizers, and the map and demo fuzzers.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_WERROR=ON >/dev/null
cmake --build build-test -j "$(nproc)"
cd build-test
ctest --output-on-failure -j "$(nproc)"
cd ..

# The unit and drawing tests again, under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build of their own without e2e and benchmarks.
echo "== sanitizers (after ${SECONDS} s)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_WERROR=ON \
  -DQUANDOR_SANITIZE=ON -DQUANDOR_E2E=OFF >/dev/null
cmake --build build-asan -j "$(nproc)"
(cd build-asan && ctest --output-on-failure -j "$(nproc)" -LE e2e)

# About a minute of fuzzing maps and controls, and demo files: clang, libFuzzer and the
# sanitizers, the fuzz targets alone.
echo "== fuzzing (after ${SECONDS} s)"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_WERROR=ON \
  -DQUANDOR_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target map_fuzz demo_fuzz net_fuzz
(cd build-fuzz && ctest --output-on-failure -j 3)
