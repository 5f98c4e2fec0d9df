#!/usr/bin/env bash
# The main job, given the Release build folder.
set -euo pipefail
build=$1
echo "main job: not yet defined for build $build" >&2
exit 1
