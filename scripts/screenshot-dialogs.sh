#!/usr/bin/env bash
# Pictures of the About box and of the progress window of a merge (40 % done
# after 12 s, so it shows the time left). Runs offscreen.
# Usage: scripts/screenshot-dialogs.sh [output-folder] [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/out/screenshots}"
build="${2:-$here/build}"
mkdir -p "$out"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j2 --target app_dialog_shot >/dev/null
QT_QPA_PLATFORM=offscreen "$build/tests/app/app_dialog_shot" "$out/about-box.png" "$out/progress-time-left.png"
