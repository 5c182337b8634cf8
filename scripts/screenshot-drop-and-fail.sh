#!/usr/bin/env bash
# Two pictures of the whole program: the second clip dropped onto the second
# row (the first dropped onto the first row's "..."), and the "Save Fail"
# message with its reason after Start Merge with a frame rate the control
# refuses. Runs offscreen with SDL's dummy sound driver and a configuration
# folder of its own.
# Usage: scripts/screenshot-drop-and-fail.sh [output-folder] [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/out/screenshots}"
build="${2:-$here/build-page}"
mkdir -p "$out"

cmake -S "$here" -B "$build" -DSPLICORA_LAYERS="engine;framework;res;control;videoedit;compose;app" >/dev/null
cmake --build "$build" -j2 --target compose_page_drop_shot >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=6 \
  -f lavfi -i sine=f=440:r=48000:d=6 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$work/holiday.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i smptebars=s=320x180:r=25:d=4 \
  -f lavfi -i sine=f=660:r=48000:d=4 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$work/beach.mp4"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config"
tool="$build/tests/compose/compose_page_drop_shot"
# The program looks for its skin in its own directory.
cp "$here/skins/Christmas_2006.skf" "$(dirname "$tool")/"
"$tool" "$work/holiday.mp4" "$work/beach.mp4" "$work" "$out/page-drop-second-row.png" "$out/page-save-fail.png"
echo "wrote $out/page-drop-second-row.png and $out/page-save-fail.png"
