#!/usr/bin/env bash
# Runs every test: the Release build with all tests (plug-in, hosts, engine), the engine tests again on
# each lower instruction set, the engine tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, and the
# fuzz targets (model loader, model files, saved states, IR files) over their seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

"$root/tools/install-deps.sh"

engine_areas="support_selftest;engine_core;engine_primitives;wavenet;architectures;noise_gate"
thread_areas="wavenet;plugin;cabinet;undo;presets"

configure() { # configure <build dir> <cmake args...>
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
}

echo "== Release build and all tests"
configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

# The run above took the best instruction set the CPU has; the engine's other paths get the same tests.
for set in portable avx2; do
  echo "== Engine tests with the kernels for at most: $set"
  GRAVELHORN_INSTRUCTION_SET=$set ctest --test-dir build/release --output-on-failure -j "$jobs" -L engine
done

echo "== Engine tests under AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAVELHORN_WITH_JUCE=OFF -DGRAVELHORN_BENCH=OFF \
  -DGRAVELHORN_SANITIZE=address,undefined "-DGRAVELHORN_TEST_AREAS=$engine_areas"
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -L "engine|dsp"

echo "== Threaded tests under ThreadSanitizer"
configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAVELHORN_BENCH=OFF \
  -DGRAVELHORN_SANITIZE=thread "-DGRAVELHORN_TEST_AREAS=$thread_areas"
cmake --build build/tsan -j "$jobs" --target gravelhorn_threads_tests
# Only the threaded tests' programs are built here; the others show up as placeholders, left out.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan --output-on-failure -j "$jobs" -E '_NOT_BUILT$' --no-tests=error

if [ -f "$root/tests/fuzz/CMakeLists.txt" ]; then
  echo "== Fuzz targets (model loader, model files, saved states, IR files) over their seed corpora"
  # The plug-in's tree is configured for the readers' sources, but only the fuzz targets are built.
  CC=clang CXX=clang++ configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGRAVELHORN_TESTS=OFF -DGRAVELHORN_BENCH=OFF -DGRAVELHORN_FUZZ=ON
  cmake --build build/fuzz -j "$jobs" --target gravelhorn_fuzz_targets
  "$root/tests/fuzz/run-corpus.sh" "$root/build/fuzz"
fi
