#!/usr/bin/env bash
# Screenshots of the video edit control, idle (black in a thin frame) and
# while a preview plays: first the control alone in a small window, then
# the whole program with the control at item 1005 of the compose page.
# Runs offscreen, with SDL's dummy sound driver.
# Usage: scripts/screenshot-preview.sh [output-folder] [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/out/screenshots}"
build="${2:-$here/build-ve}"
mkdir -p "$out"

layers="engine;framework;videoedit"
targets=(videoedit_preview_shot)
if [[ -f "$here/app/CMakeLists.txt" && -f "$here/compose/CMakeLists.txt" ]]; then
  layers="engine;framework;res;control;videoedit;compose;app"
  targets+=(page_preview_shot)
fi
cmake -S "$here" -B "$build" -DSPLICORA_LAYERS="$layers" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=4 \
  -f lavfi -i sine=f=440:r=48000:d=4 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
tools="$build/tests/videoedit"
"$tools/videoedit_preview_shot" "$work/clip.mp4" \
  "$out/preview-control-idle.png" "$out/preview-control-playing.png" 1.5
echo "wrote $out/preview-control-idle.png and $out/preview-control-playing.png"

if [[ -x "$tools/page_preview_shot" ]]; then
  # The program looks for its skin in its own directory.
  cp "$here/skins/Christmas_2006.skf" "$tools/"
  "$tools/page_preview_shot" "$work/clip.mp4" \
    "$out/preview-page-idle.png" "$out/preview-page-playing.png" 1.5
  echo "wrote $out/preview-page-idle.png and $out/preview-page-playing.png"
fi
