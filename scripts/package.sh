#!/usr/bin/env bash
# Installs what is missing, builds Splicora without its tests and makes the
# Debian package with CPack. Usage: scripts/package.sh [build-dir [cmake options...]]
# The package lands in the build folder: splicora_<version>_<arch>.deb.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-package}"
shift || true
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "$@"
cmake --build "$build" -j"$(nproc)"
cd "$build"
cpack -G DEB
