#!/usr/bin/env bash
# Runs the speed-record benchmarks pinned to one core, five repetitions each, into bench/results/*.json,
# then draws docs/performance-by-block.png from them. Usage: run-speed-record.sh [build dir]
# (default build/release, built with the benchmarks). Takes a few minutes; not part of the test run.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
out=bench/results
mkdir -p "$out"
run() { # run <program> <json name> <filter>
  taskset -c 1 "$build/bench/$1" --benchmark_filter="$3" --benchmark_repetitions=5 \
    --benchmark_min_time=0.3 --benchmark_out="$out/$2.json" --benchmark_out_format=json
}
uptime
run wavenet_bench wavenet 'BM_WaveNetBuiltinShape'
run architectures_bench lstm 'BM_LSTM'
run plugin_process_bench stage 'processStage'
run plugin_parts_bench stage_parts '.'
uptime
/usr/bin/python3 tools/performance/plot_speed.py "$out/wavenet.json" "$out/stage.json" docs/performance-by-block.png
