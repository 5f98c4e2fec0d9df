#!/usr/bin/env bash
# Builds the Debian package gravelhorn_<version>_<arch>.deb from a clean Release build with CPack.
# The build folder build/package is made afresh (without tests or benchmarks); the package is copied
# into OUTPUT_FOLDER (default: build/).
# Usage: tools/package.sh [OUTPUT_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=$(mkdir -p "${1:-$root/build}" && cd "${1:-$root/build}" && pwd)
build="$root/build/package"

"$root/tools/install-deps.sh"
rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGRAVELHORN_TESTS=OFF \
  -DGRAVELHORN_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
cpack --config "$build/CPackConfig.cmake" -B "$build/cpack"
for deb in "$build"/cpack/gravelhorn_*.deb; do
  cp "$deb" "$out/"
  echo "package: $out/$(basename "$deb")"
done
