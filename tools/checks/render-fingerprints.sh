#!/usr/bin/env bash
# Renders a fixed set of settings through a build's `gravelhorn` tool and prints one checksum per
# render and per saved state, so that a change meant to leave the sound alone (a restructuring, a
# speed-up) can be shown to do so bit for bit: run it on the build before and after, and diff.
# The set: the default stage, every stage on, and a user model at 44.1 kHz in pedal A with pedal B
# on, each at 44.1, 48, 88.2 and 96 kHz, mono, stereo (different channels) and mono with seconds of
# digital silence inside, 512-frame blocks and one odd block size.
# Usage: tools/checks/render-fingerprints.sh <build dir> > fingerprints.txt
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 <build dir>" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -d "$1" ] || { echo "$1: not a folder" >&2; exit 2; }
cli=$(cd "$1" && pwd)/tools/gravelhorn/gravelhorn
[ -x "$cli" ] || { echo "$cli: not built" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$root" "$work" <<'PY'
import json, sys
import numpy as np, soundfile as sf
from scipy.signal import resample_poly
root, work = sys.argv[1], sys.argv[2]
demo, rate = sf.read(f"{root}/demo/gravelhorn-demo-di.wav", dtype="float64")
demo = demo[: 4 * rate]
# The right channel differs from the left (delayed, quieter), so a channel mix-up shows.
stereo = np.stack([demo, 0.7 * np.roll(demo, 37)], axis=1)
for out_rate, (up, down) in {44100: (147, 160), 48000: (1, 1), 88200: (147, 80), 96000: (2, 1)}.items():
    # Digital silence long enough for the models to be left out, playing, and silence again (where the
    # tight filter's tail keeps the models running).
    gaps = np.concatenate([np.zeros(3 * rate), demo[: 2 * rate], np.zeros(2 * rate), demo[2 * rate :]])
    for name, signal in (("mono", demo), ("stereo", stereo), ("gaps", gaps)):
        sf.write(f"{work}/in-{out_rate}-{name}.wav", resample_poly(signal, up, down, axis=0), out_rate,
                 subtype="FLOAT")
model = json.load(open(f"{root}/resources/DUNE.nam"))
model["sample_rate"] = 44100
json.dump(model, open(f"{work}/dune-44k.nam", "w"))
PY

declare -A settings=(
  [default]=""
  [every-stage]="--param input=6 --param pedalBBypass=off --param tight=0.12 --param highCut=0.7
    --param tone=30 --param mid=3 --param shape=2 --param output=-3 --param pedalAMix=0.7
    --param pedalBMix=0.4"
  [user-model]="--model-a $work/dune-44k.nam --param pedalBBypass=off --param pedalAMix=0.8"
)
for rate in 44100 48000 88200 96000; do
  for layout in mono stereo gaps; do
    for name in default every-stage user-model; do
      for block in 512 97; do
        [ "$block" = 97 ] && [ "$name" != every-stage ] && continue
        out="$work/$name-$rate-$layout-$block.wav"
        # shellcheck disable=SC2086
        "$cli" render "$work/in-$rate-$layout.wav" "$out" --block "$block" ${settings[$name]} \
          --save-state "$out.state" 2>/dev/null
        echo "$(sha256sum <"$out" | cut -c1-16) $(sha256sum <"$out.state" | cut -c1-16) $name $rate $layout $block"
      done
    done
  done
done
