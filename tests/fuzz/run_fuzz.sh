#!/usr/bin/env bash
# Runs the map fuzzer for a bounded time on a copy of the seed corpus, so that
# the repository is never written. Fails on any crash, hang, sanitizer report,
# leak or memory blow-up; the input that caused it is kept in the artifacts
# folder for replaying (map_fuzz ARTIFACT).
# Usage: run_fuzz.sh FUZZER SEED_CORPUS ARTIFACT_DIR [SECONDS]
set -euo pipefail
fuzzer=$1
seeds=$2
artifacts=$3
seconds=${4:-60}

work=$(mktemp -d "${TMPDIR:-/tmp}/quandor-fuzz-run-XXXXXX")
# An interrupt ends the fuzzer too, and the work folder goes either way.
fuzzing=""
trap '[ -z "$fuzzing" ] || kill "$fuzzing" 2>/dev/null; wait; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$work/corpus" "$artifacts"
cp "$seeds"/* "$work/corpus/"

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# The fuzzer's own temp folder for the map file, and its home and cache (the
# drawing's shader cache), live in the work folder.
TMPDIR="$work" HOME="$work" XDG_CACHE_HOME="$work/.cache" "$fuzzer" \
  -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "$work/corpus" &
fuzzing=$!
status=0
wait "$fuzzing" || status=$?
fuzzing=""
exit "$status"
