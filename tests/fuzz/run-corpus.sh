#!/usr/bin/env bash
# Runs the model-loader fuzz target over its seed corpus (and the model files under tests/data), then
# fuzzes for 60 seconds. Exits non-zero when any input crashes, hangs or exhausts memory.
# usage: tests/fuzz/run-corpus.sh <build dir configured with -DGRAVELHORN_FUZZ=ON>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-corpus.sh <build dir>}" && pwd)
target="$build/tests/fuzz/fuzz_get_dsp"
[ -x "$target" ] || { echo "run-corpus: $target is not built" >&2; exit 1; }
seconds=${FUZZ_SECONDS:-60}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp "$here"/corpus/* "$work/corpus/"
cp "$here"/../data/*.nam "$work/corpus/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
limits=(-rss_limit_mb=2048 -timeout=20 "-artifact_prefix=$work/artifacts/")

echo "run-corpus: $(ls "$work/corpus" | wc -l) seed inputs"
nice -n 10 "$target" "${limits[@]}" -runs=0 "$work/corpus" 2>"$work/seeds.log" || {
  tail -n 60 "$work/seeds.log" >&2
  cp -r "$work/artifacts" "$build/fuzz-artifacts" 2>/dev/null || true
  echo "run-corpus: a seed input failed; artifacts in $build/fuzz-artifacts" >&2
  exit 1
}

echo "run-corpus: fuzzing for $seconds s"
nice -n 10 "$target" "${limits[@]}" -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
  "$work/corpus" 2>"$work/fuzz.log" || {
  tail -n 80 "$work/fuzz.log" >&2
  cp -r "$work/artifacts" "$build/fuzz-artifacts" 2>/dev/null || true
  echo "run-corpus: the fuzzer found a failing input; artifacts in $build/fuzz-artifacts" >&2
  exit 1
}
grep -E '^stat::number_of_executed_units|^Done' "$work/fuzz.log" || true
echo "run-corpus: no failures"
