#!/usr/bin/env bash
# Installs what is missing, builds GRAVELHORN in Release, installs the plug-ins and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" -j "$(nproc)"

# Main job.
"$root/tools/main-job.sh" "$root/build/release"
