#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs
# every test: unit, drawing (offscreen Mesa) and end to end (Xvfb, xdotool);
# then the unit and drawing tests under the sanitizers, and the map, demo and network
# message fuzzers, and beside those two the browser build in headless chromium.
# A stage that fails does not stop the later ones: the end names the stages
# that passed and those that failed, and the status is non-zero if any failed.
set -uo pipefail
cd "$(dirname "$0")"
self="${PWD}/$(basename "$0")"

passed=()
failed=()
# Each stage runs in a session of its own (test.sh --stage NAME), so that an
# interrupt reaches all of it: the trap ends the stage's
# process group, waits until the group has ended (each test program then
# ends what it started and removes its folders) and ends the run.
# The browser stage runs beside the others, in a session of its own too.
running=""
beside=""
interrupted() {
  local signal=$1 number=$2 group
  trap - INT TERM HUP
  for group in ${running} ${beside}; do
    # A stage runs in the background, where SIGINT is ignored (ctest would
    # go on to the next test): each is ended with SIGTERM, whatever came.
    kill -s TERM -- "-${group}" 2>/dev/null
    for _ in $(seq 600); do
      kill -0 -- "-${group}" 2>/dev/null || break
      sleep 0.1
    done
    kill -s KILL -- "-${group}" 2>/dev/null
  done
  rm -f "${browser_log:-}"
  echo "== interrupted by SIG${signal} after ${SECONDS} s"
  exit $((128 + number))
}

# Runs a stage (a name, then the function that runs it) and records how it went.
stage() {
  local name=$1 status
  echo "== ${name} (after ${SECONDS} s)"
  setsid "${self}" --stage "$2" &
  running=$!
  wait "${running}"
  status=$?
  running=""
  if [ "${status}" -eq 0 ]; then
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
# in real time, so it runs beside the stages after it; its output comes when
# it is done.
browser() {
  scripts/build-web.sh test &&
    QUANDOR_NATIVE="$PWD/build-test/quandor" node --test tests/web/*_test.mjs
}

if [ "${1:-}" = "--stage" ]; then
  "$2"
  exit
fi

trap 'interrupted INT 2' INT
trap 'interrupted TERM 15' TERM
trap 'interrupted HUP 1' HUP
scripts/install-deps.sh test || exit 1
stage "build and all tests" all_tests
browser_log=$(mktemp "${TMPDIR:-/tmp}/quandor-browser-XXXXXX")
setsid "${self}" --stage browser >"${browser_log}" 2>&1 &
beside=$!
stage "sanitizers" sanitizers
stage "fuzzing" fuzzing
echo "== browser (after ${SECONDS} s)"
if wait "${beside}"; then browser_status=0; else browser_status=1; fi
beside=""
cat "${browser_log}"
rm -f "${browser_log}"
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
