#!/usr/bin/env bash
# Installs what is missing, builds Splicora and runs every test through CTest.
# Usage: scripts/test.sh [build-dir [cmake options...]]
#   e.g. scripts/test.sh build-asan -DSPLICORA_SANITIZE=ON   (AddressSanitizer + UBSan)
#        scripts/test.sh build-tsan -DSPLICORA_TSAN=ON       (ThreadSanitizer)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shift || true
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/check-engine-layers.sh"
# ccache serves objects a build of the same sources compiled before, from any
# clone of the project: paths are taken relative to the clone, and the build
# folder's own path is left out of the key (debug info then names the folder
# of the build that filled the cache).
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
launcher=()
command -v ccache >/dev/null &&
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
# Sanitized builds read their settings here; plain builds ignore them.
supp="$here/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
status=0
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
  ctest --output-on-failure -j"$(nproc)" --timeout 900 || status=$?
if [ "$status" -ne 0 ]; then
  # A CI log is often read from its end: repeat there what the failed checks
  # said (gtest and QTest failures, sanitizer reports), first lines first.
  echo "== what the failed tests said =="
  grep -E -A8 ': Failure$|^FAIL! |ERROR: (Address|Leak)Sanitizer|runtime error:' \
    Testing/Temporary/LastTest.log | head -n 80 || true
fi
exit "$status"
