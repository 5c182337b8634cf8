#!/usr/bin/env bash
# Runs a test program on an X server of its own (Xvfb), so keys, focus and
# drags from another program go through X as on a desktop. Exits 77 (the
# test is skipped) when no X server can start here.
# Usage: run-under-xvfb.sh PROGRAM [ARGS...]
set -u
ready=$(mktemp)
trap 'rm -f "$ready"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null; wait 2>/dev/null' EXIT
if ! command -v Xvfb >/dev/null; then
  echo "SKIPPED: Xvfb is not installed (scripts/install-deps.sh installs it)" >&2
  exit 77
fi
# -displayfd writes the display number once the server takes connections.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$ready" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$ready" ]; then
  echo "SKIPPED: the X server (Xvfb) could not start" >&2
  exit 77
fi
export DISPLAY=":$(head -n1 "$ready")"
export QT_QPA_PLATFORM=xcb
"$@"
