#!/usr/bin/env bash
# Three pictures of the whole program during a preview: two a second apart
# (both clips chosen with the page's browse buttons, PLAY pressed, the
# picture in the control's frame and the current time counting), then the
# preview paused and moved to 7 s by typing 7 into "Current Time" and
# pressing Enter (the second clip's picture, still paused). Also the poster
# (both clips chosen, before PLAY: the movie's first picture), the position
# slider held mid-drag back towards the start with the picture under it, and
# the picture kept after STOP. Runs offscreen with SDL's dummy sound driver.
# Usage: scripts/screenshot-page-preview.sh [output-folder] [build-dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$here/out/screenshots}"
build="${2:-$here/build-page}"
mkdir -p "$out"

cmake -S "$here" -B "$build" -DSPLICORA_LAYERS="engine;framework;res;control;videoedit;compose;app" >/dev/null
cmake --build "$build" -j2 --target compose_page_preview_shot >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=320x180:r=25:d=6 \
  -f lavfi -i sine=f=440:r=48000:d=6 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$work/first.mp4"
ffmpeg -nostdin -v error -y -f lavfi -i smptebars=s=320x180:r=25:d=4 \
  -f lavfi -i sine=f=660:r=48000:d=4 -c:v libx264 -preset ultrafast \
  -pix_fmt yuv420p -c:a aac -shortest "$work/second.mp4"

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
tool="$build/tests/compose/compose_page_preview_shot"
# The program looks for its skin in its own directory.
cp "$here/skins/Christmas_2006.skf" "$(dirname "$tool")/"
"$tool" "$work/first.mp4" "$work/second.mp4" \
  "$out/page-preview-early.png" "$out/page-preview-late.png" "$out/page-preview-seek-paused.png" \
  "$out/page-poster.png" "$out/page-slider-drag.png" "$out/page-after-stop.png"
echo "wrote $out/page-preview-early.png, -late.png, -seek-paused.png, page-poster.png, page-slider-drag.png and page-after-stop.png"
