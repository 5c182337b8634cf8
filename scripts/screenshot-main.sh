#!/usr/bin/env bash
# Starts the built Splicora without a display and writes a PNG of its main
# window, as the user first sees it (version 2.1 in a private version store).
# Usage: scripts/screenshot-main.sh [output.png] [build-dir] [--xvfb]
#   --xvfb  runs on a virtual X server (xvfb-run) instead of Qt's offscreen platform
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
xvfb=0
args=()
for a in "$@"; do
  if [ "$a" = "--xvfb" ]; then xvfb=1; else args+=("$a"); fi
done
out="${args[0]:-$here/build/screenshot-main.png}"
build="${args[1]:-${SPLICORA_BUILD:-$here/build}}"
exe="$build/app/splicora"
if [ ! -x "$exe" ]; then
  cmake -S "$here" -B "$build" >/dev/null
  cmake --build "$build" -j2 --target splicora
fi
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/splicora"
printf 'Software\\Splicora\\Version=%s\n' "${SPLICORA_SHOWN_VERSION:-2.1}" > "$config/splicora/registry"
out="$(realpath -m "$out")"
mkdir -p "$(dirname "$out")"
export XDG_CONFIG_HOME="$config" SPLICORA_SCREENSHOT="$out" SDL_AUDIODRIVER=dummy
if [ "$xvfb" = 1 ]; then
  xvfb-run -a -s "-screen 0 1024x768x24" "$exe"
else
  QT_QPA_PLATFORM=offscreen "$exe"
fi
[ -s "$out" ] && echo "$out"
