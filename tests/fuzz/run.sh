#!/usr/bin/env bash
# Builds the fuzz target with clang, makes the seed corpus from the hostile
# media cases and fuzzes for SECONDS (default 600). Findings land in
# BUILD/fuzz-findings; each fixed one is kept under tests/fuzz/regressions.
# Usage: tests/fuzz/run.sh [SECONDS] [BUILD]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-600}"
build="${2:-$here/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DSPLICORA_FUZZ=ON -DSPLICORA_LAYERS=engine \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target probe_render_fuzzer make_fuzz_seeds > /dev/null
corpus="$build/fuzz-corpus"
findings="$build/fuzz-findings"
mkdir -p "$corpus" "$findings"
"$build/tests/fuzz/make_fuzz_seeds" "$corpus"
# Earlier findings must stay fixed before new ground is tried.
shopt -s nullglob
regressions=("$here"/tests/fuzz/regressions/*)
if (( ${#regressions[@]} )); then
  "$build/tests/fuzz/probe_render_fuzzer" "${regressions[@]}" 2>&1 | tail -n 1
fi
exec "$build/tests/fuzz/probe_render_fuzzer" "$corpus" -max_total_time="$seconds" -max_len=65536 \
  -timeout=20 -rss_limit_mb=3072 -artifact_prefix="$findings/" -print_final_stats=1
