#!/usr/bin/env python3
"""Tables of the cabinet's cost from the rounds run-cabinet-speed.sh wrote.

Each figure is x real time (seconds of audio per second of the thread's CPU time): the median over the
rounds of each round's median of 5 repetitions, with the rounds' medians in brackets. The cabinet's added
cost is 1/x_on - 1/x_off as a fraction of 1/x_off, taken within each round (whose cases ran interleaved,
under the same load) and given as the median of the rounds with their smallest and largest in brackets.
Usage: summarise_cabinet_speed.py RESULTS_DIR ROUNDS
"""
import json
import re
import statistics
import sys


def round_medians(path):
    """{run name: median x_realtime} of one round's JSON."""
    with open(path) as f:
        report = json.load(f)
    medians = {}
    for bench in report["benchmarks"]:
        if bench.get("aggregate_name") == "median":
            medians[bench["run_name"]] = bench["x_realtime"]
    return medians


def collect(directory, stem, rounds):
    """{run name: [median of round 1, round 2, ...]}."""
    runs = {}
    for r in range(1, rounds + 1):
        for name, value in round_medians(f"{directory}/{stem}_round{r}.json").items():
            runs.setdefault(name, []).append(value)
    return runs


def cell(values):
    spread = ", ".join(f"{v:.3g}" for v in values)
    return f"{statistics.median(values):.3g}× ({spread})"


def main():
    directory, rounds = sys.argv[1], int(sys.argv[2])
    stage = collect(directory, "cabinet_stage", rounds)
    cabinets = ["off", "default built-in (HEARTH 1x12)", "longest built-in (LOFT 2x12 ROOM)", "1 s stereo IR"]
    print("| stage, stereo | " + " | ".join(cabinets) + " | built-in adds | room adds | 1 s IR adds |")
    print("|---" * (len(cabinets) + 4) + "|")
    for rate in (44100, 48000):
        for block in (64, 512):
            values = [stage[f"processStageWithCabinet/rate:{rate}/block:{block}/cabinet:{c}"] for c in range(4)]
            added = []
            for on in values[1:]:
                per_round = [off / x - 1.0 for off, x in zip(values[0], on)]
                added.append(f"{statistics.median(per_round):+.0%} ({min(per_round):+.0%} to {max(per_round):+.0%})")
            print(f"| {rate / 1000:g} kHz, {block} frames | " + " | ".join(cell(v) for v in values) + " | "
                  + " | ".join(added) + " |")

    convolution = collect(directory, "cabinet_convolution", rounds)
    engines = ["ours (PartitionedConvolver)", "framework, zero latency", "framework, non-uniform, 64 head"]
    irs = ["default built-in", "longest built-in", "1 s stereo IR"]
    print()
    print("| convolution alone, stereo, 48 kHz | " + " | ".join(engines) + " | ours against the faster framework |")
    print("|---" * (len(engines) + 2) + "|")
    for ir in range(3):
        for block in (64, 512):
            values = [convolution[f"BM_CabinetConvolution/block:{block}/ir:{ir}/engine:{e}"] for e in range(3)]
            medians = [statistics.median(v) for v in values]
            print(f"| {irs[ir]}, {block} frames | " + " | ".join(cell(v) for v in values) + " | "
                  + f"{medians[0] / max(medians[1:]):.1f}× as fast |")


if __name__ == "__main__":
    main()
