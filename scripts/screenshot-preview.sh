#!/usr/bin/env bash
# Screenshots of the video edit control: idle (black in a thin frame) and
# while a preview plays. Runs offscreen, with SDL's dummy sound driver.
# Usage: scripts/screenshot-preview.sh [output-folder] [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/out/screenshots}"
build="${2:-$here/build-ve}"
mkdir -p "$out"

cmake -S "$here" -B "$build" -DSPLICORA_LAYERS="engine;framework;videoedit" >/dev/null
cmake --build "$build" -j2 --target videoedit_preview_shot >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=4 \
  -f lavfi -i sine=f=440:r=48000:d=4 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"

QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy \
  "$build/tests/videoedit/videoedit_preview_shot" "$work/clip.mp4" \
  "$out/preview-control-idle.png" "$out/preview-control-playing.png" 1.5
echo "wrote $out/preview-control-idle.png and $out/preview-control-playing.png"
