#!/usr/bin/env bash
# The main job, given the Release build folder: runs the hand-written FIR model over the synthetic test
# signal with the command-line tool and leaves the result in <build>/main-job/.
set -euo pipefail
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$build/tools/gravelhorn/gravelhorn_artefacts/Release/gravelhorn"
[ -x "$tool" ] || tool=$(find "$build/tools/gravelhorn" -type f -name gravelhorn -perm -u+x | head -n 1)
[ -n "$tool" ] || { echo "main job: gravelhorn tool not built in $build" >&2; exit 1; }
out="$build/main-job"
mkdir -p "$out"
"$tool" model info "$root/tests/data/linear_fir.nam"
"$tool" model run "$root/tests/data/linear_fir.nam" "$root/tests/data/guitar_like_2s.wav" "$out/linear_fir_out.wav"
echo "main job: wrote $out/linear_fir_out.wav ($(stat -c %s "$out/linear_fir_out.wav") bytes)"
