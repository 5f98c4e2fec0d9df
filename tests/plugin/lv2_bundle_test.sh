#!/usr/bin/env bash
# Checks the built LV2 bundle with lilv's lv2info: it must be found under its absolute URI and described
# with its identity, ports, latency and parameters. Rendering audio through it is tested by
# lv2_host_test.cpp with the test host lv2_render.cpp, not lv2apply: that tool refuses the wrapper's
# atom ports ("Port 4 has unsupported type") and offers none of the features the wrapper requires.
# Usage: lv2_bundle_test.sh <folder holding GRAVELHORN.lv2>
set -euo pipefail
bundles=$(cd "$1" && pwd)
uri="https://quenbysound.example/plugins/gravelhorn"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LV2_PATH="$bundles"

fail() { echo "FAIL: $*" >&2; exit 1; }

lv2info "$uri" >"$work/info.txt" 2>&1 || { cat "$work/info.txt"; fail "lv2info does not know $uri"; }
grep -q "Name:.*GRAVELHORN" "$work/info.txt" || fail "name missing from lv2info"
grep -q "Quenby Sound" "$work/info.txt" || fail "vendor missing from lv2info"
# The maker's address as a mail URI: an empty or bare one reads as a path into the bundle.
grep -q "Author Email: *mailto:plugins@quenbysound.example" "$work/info.txt" ||
  fail "author e-mail is not the maker's address: $(grep 'Author Email' "$work/info.txt")"
audio_ports=$(grep -c "http://lv2plug.in/ns/lv2core#AudioPort" "$work/info.txt" || true)
[ "$audio_ports" -ge 4 ] || fail "expected stereo in and out, found $audio_ports audio ports"
grep -q "Has latency: *yes" "$work/info.txt" || fail "latency port missing"
# Parameters travel as LV2 patch parameters, described in the bundle's data file.
for parameter in "Input" "A Mix" "Gate On" "Shape" "Output"; do
  grep -q "rdfs:label \"$parameter\"" "$bundles/GRAVELHORN.lv2/dsp.ttl" || fail "parameter $parameter missing"
done

echo "LV2 bundle OK"
