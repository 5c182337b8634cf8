#!/usr/bin/env bash
# Installs what is missing, builds Splicora, installs it into a folder of the
# build tree and starts it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${SPLICORA_BUILD:-$here/build}"
prefix="$build/install"
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build "$build" -j"$(nproc)"
cmake --install "$build" >/dev/null
exec "$prefix/lib/splicora/splicora" "$@"
