#!/usr/bin/env bash
# Measures the cabinet's cost: the stage with the cabinet off and on (processStageWithCabinet) and the
# convolution alone beside the framework's (BM_CabinetConvolution), in ROUNDS rounds (default 3) of 5
# repetitions of at least 0.3 s, pinned to one core, the repetitions of all cases shuffled together so a
# busy spell on a shared machine falls on every case alike. Writes bench/results/cabinet_*_roundN.json
# and prints the tables of docs/performance.md from rounds 1 to the last one run. Usage:
# run-cabinet-speed.sh [build dir] [rounds] [first round] (a first round above 1 adds rounds to earlier ones);
# CABINET_RESULTS=folder writes and reads the rounds there instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
rounds=${2:-3}
first=${3:-1}
last=$((first + rounds - 1))
out=${CABINET_RESULTS:-bench/results}
mkdir -p "$out"
run() { # run <program> <filter> <json file>
  taskset -c 1 "$build/bench/$1" --benchmark_filter="$2" --benchmark_repetitions=5 \
    --benchmark_min_time=0.3 --benchmark_enable_random_interleaving=true \
    --benchmark_out="$3" --benchmark_out_format=json >/dev/null
}
for round in $(seq "$first" "$last"); do
  echo "round $round: $(uptime)"
  run plugin_process_bench 'processStageWithCabinet' "$out/cabinet_stage_round$round.json"
  run plugin_parts_bench 'BM_CabinetConvolution' "$out/cabinet_convolution_round$round.json"
done
echo "after: $(uptime)"
/usr/bin/python3 tools/performance/summarise_cabinet_speed.py "$out" "$last"
