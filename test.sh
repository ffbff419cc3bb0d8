#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: unit, drawing (offscreen Mesa) and end to end (Xvfb, xdotool),
# and the browser build in headless chromium beside the later stages;
# then the unit and drawing tests under the sanitizers, and the map, demo and network
# message fuzzers.
# A stage that fails does not stop the later ones: the end names the stages
# that passed and those that failed, and the status is non-zero if any failed.
set -uo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test || exit 1

passed=()
failed=()
# Runs a stage (a name, then a command) and records how it went.
stage() {
  local name=$1
  shift
  echo "== ${name} (after ${SECONDS} s)"
  if "$@"; then
    passed+=("${name}")
  else
    failed+=("${name}")
    echo "== ${name} FAILED"
  fi
}

all_tests() {
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_WERROR=ON >/dev/null &&
    cmake --build build-test -j "$(nproc)" &&
    (cd build-test && ctest --output-on-failure -j "$(nproc)")
}

# The unit and drawing tests again, under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build of their own without e2e and benchmarks.
sanitizers() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_WERROR=ON \
    -DQUANDOR_SANITIZE=ON -DQUANDOR_E2E=OFF >/dev/null &&
    cmake --build build-asan -j "$(nproc)" &&
    (cd build-asan && ctest --output-on-failure -j "$(nproc)" -LE e2e)
}

# About a minute each of fuzzing maps and controls, demo files and network
# messages: clang, libFuzzer and the sanitizers, the fuzz targets alone.
fuzzing() {
  cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUANDOR_WERROR=ON \
    -DQUANDOR_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
    cmake --build build-fuzz -j "$(nproc)" --target map_fuzz demo_fuzz net_fuzz &&
    (cd build-fuzz && ctest --output-on-failure -j 3)
}

# The game built for browsers and played in headless chromium, beside the
# Linux program of build-test: about two minutes, most of them demos played
# in real time, so it runs beside the stages after it, in a process group of
# its own that an interrupt ends; its output comes when it is done.
browser_tests() {
  setsid bash -c 'scripts/build-web.sh test &&
    QUANDOR_NATIVE="$PWD/build-test/quandor" node --test tests/web/*_test.mjs' >"${browser_log}" 2>&1 &
  browser_pid=$!
}

stage "build and all tests" all_tests
browser_log=$(mktemp "${TMPDIR:-/tmp}/quandor-browser-XXXXXX")
browser_tests
trap 'kill -TERM -- "-${browser_pid}" 2>/dev/null; rm -f "${browser_log}"; exit 130' INT TERM
stage "sanitizers" sanitizers
stage "fuzzing" fuzzing
echo "== browser (after ${SECONDS} s)"
if wait "${browser_pid}"; then browser_status=0; else browser_status=1; fi
cat "${browser_log}"
rm -f "${browser_log}"
trap - INT TERM
if [ "${browser_status}" -eq 0 ]; then
  passed+=("browser")
else
  failed+=("browser")
  echo "== browser FAILED"
fi

echo "== after ${SECONDS} s"
for s in "${passed[@]}"; do echo "passed: ${s}"; done
for s in "${failed[@]}"; do echo "FAILED: ${s}"; done
[ ${#failed[@]} -eq 0 ]
