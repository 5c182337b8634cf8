#!/usr/bin/env bash
# Installs what is missing, builds Splicora and runs every test through CTest.
# Usage: scripts/test.sh [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
  ctest --output-on-failure -j"$(nproc)" --timeout 600
