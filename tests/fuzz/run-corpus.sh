#!/usr/bin/env bash
# Runs each fuzz target of a build over its seed corpus, then fuzzes it for a short while. Targets that
# the build lacks are skipped (the plug-in's readers are only built with the framework). Exits non-zero
# when any input crashes, leaks, hangs, exhausts memory or trips a target's own checks; the failing
# inputs are copied to <build>/fuzz-artifacts/<target>/.
# usage: tests/fuzz/run-corpus.sh <build dir configured with -DGRAVELHORN_FUZZ=ON> [target...]
#   FUZZ_SECONDS=N  fuzzing time per target (default: each target's own, 45 to 60 s)
#   FUZZ_SEED=N     the fuzzer's random seed (default 1, so that a run goes the same way each time: the
#                   test command checks for regressions, and new ground is the long runs' work; set
#                   FUZZ_SEED=0 for a seed of the fuzzer's own choosing)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run-corpus.sh <build dir> [target...]}" && pwd)
shift
wanted=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_target <target> <seconds> <max input length> <seed files or folders...>
run_target() {
  local name=$1 seconds=${FUZZ_SECONDS:-$2} max_len=$3
  shift 3
  local target="$build/tests/fuzz/$name"
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    return 0
  fi
  if [ ! -x "$target" ]; then
    if [ ${#wanted[@]} -gt 0 ]; then
      echo "run-corpus: $target is not built" >&2
      exit 1
    fi
    echo "run-corpus: $name is not built here; skipped"
    return 0
  fi
  local corpus="$work/$name/corpus" artifacts="$work/$name/artifacts"
  mkdir -p "$corpus" "$artifacts"
  local seed
  for seed in "$@"; do
    if [ -d "$seed" ]; then cp "$seed"/* "$corpus/"; else cp "$seed" "$corpus/"; fi
  done
  local limits=(-rss_limit_mb=2048 -timeout=20 "-seed=${FUZZ_SEED:-1}" "-artifact_prefix=$artifacts/")
  local failed=""

  echo "run-corpus: $name: $(ls "$corpus" | wc -l) seed inputs"
  if ! nice -n 10 "$target" "${limits[@]}" -runs=0 "$corpus" 2>"$work/$name/seeds.log"; then
    tail -n 60 "$work/$name/seeds.log" >&2
    failed="a seed input failed"
  else
    echo "run-corpus: $name: fuzzing for $seconds s"
    if ! nice -n 10 "$target" "${limits[@]}" -max_total_time="$seconds" -max_len="$max_len" \
      -print_final_stats=1 "$corpus" 2>"$work/$name/fuzz.log"; then
      tail -n 80 "$work/$name/fuzz.log" >&2
      failed="the fuzzer found a failing input"
    else
      grep -E '^stat::number_of_executed_units|^Done' "$work/$name/fuzz.log" || true
    fi
  fi
  if [ -n "$failed" ]; then
    mkdir -p "$build/fuzz-artifacts"
    rm -rf "$build/fuzz-artifacts/$name"
    cp -r "$artifacts" "$build/fuzz-artifacts/$name"
    echo "run-corpus: $name: $failed; artifacts in $build/fuzz-artifacts/$name" >&2
    exit 1
  fi
}

run_target fuzz_get_dsp 60 16384 "$here/corpus/get_dsp" "$root"/tests/data/*.nam
# Model files as players load them: the engine's seeds, the envelope's own cases and a built-in profile.
run_target fuzz_user_model_file 45 49152 "$here/corpus/get_dsp" "$here/corpus/user_model_file" \
  "$root"/tests/data/*.nam "$root/resources/WREN.nam"
run_target fuzz_saved_state 45 32768 "$here/corpus/saved_state"
# IR files as players load them: small real WAV, AIFF and FLAC files and the ones the reader refuses.
run_target fuzz_impulse_response_file 45 65536 "$here/corpus/impulse_response_file"
# Preset files as players exchange them: factory presets, ones with an embedded model or IR, refused ones.
run_target fuzz_preset_file 45 16384 "$here/corpus/preset_file"
echo "run-corpus: no failures"
