#!/usr/bin/python3
"""Draws docs/performance-by-block.png (times real time by host block size) from Google Benchmark JSON.

Usage: plot_speed.py <wavenet.json> <stage.json> <out.png>

The JSON files are what the benchmark programs write with --benchmark_out_format=json and repetitions;
each point is the median of its repetitions, with the smallest and largest as the error bar.
"""
import argparse
import json
import os
import re
import statistics
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SET_NAMES = {"0": "portable", "1": "AVX2", "2": "AVX-512"}


def read_runs(path):
    """Name (without repetition suffixes) -> list of x_realtime values, one per repetition."""
    try:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
    except (OSError, json.JSONDecodeError) as error:
        raise SystemExit(f"plot_speed: cannot read {path}: {error}")
    runs = {}
    for bench in report.get("benchmarks", []):
        if bench.get("run_type") != "iteration" or "x_realtime" not in bench or bench.get("error_occurred"):
            continue
        runs.setdefault(bench["run_name"], []).append(bench["x_realtime"])
    if not runs:
        raise SystemExit(f"plot_speed: {path} holds no x_realtime measurements")
    return runs


def series(runs, pattern):
    """Groups runs whose name matches pattern (named groups 'label' and 'block') into labelled curves."""
    curves = {}
    for name, values in runs.items():
        m = re.fullmatch(pattern, name)
        if m:
            curves.setdefault(m.group("label"), []).append((int(m.group("block")), values))
    return {label: sorted(points) for label, points in curves.items()}


def draw(ax, curves, label_of, xlabel):
    for label, points in sorted(curves.items()):
        blocks = [b for b, _ in points]
        medians = [statistics.median(v) for _, v in points]
        low = [m - min(v) for m, (_, v) in zip(medians, points)]
        high = [max(v) - m for m, (_, v) in zip(medians, points)]
        ax.errorbar(blocks, medians, yerr=[low, high], marker="o", capsize=3, label=label_of(label))
    ax.set_xscale("log", base=2)
    ax.set_xlabel(xlabel)
    ax.set_ylabel("x real time (one core)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wavenet_json")
    parser.add_argument("stage_json")
    parser.add_argument("out_png")
    args = parser.parse_args()

    wavenet = series(read_runs(args.wavenet_json), r"BM_WaveNetBuiltinShape/block:(?P<block>\d+)/isa:(?P<label>\d)")
    stage = series(read_runs(args.stage_json), r"processStage/rate:(?P<label>\d+)/block:(?P<block>\d+)")
    if not wavenet or not stage:
        raise SystemExit("plot_speed: the JSON files lack the WaveNet or the stage benchmark")

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    draw(left, wavenet, lambda s: SET_NAMES.get(s, s), "model block size (frames; 70: a 44.1 kHz host's 64)")
    left.set_title("Built-in WaveNet shape, 48 kHz")
    draw(right, stage, lambda rate: f"{int(rate) / 1000:g} kHz", "host block size (frames)")
    right.set_title("Whole stage, stereo, both pedals on")
    fig.tight_layout()

    # Written under a temporary name first, so a failed run leaves no half-written picture.
    directory = os.path.dirname(os.path.abspath(args.out_png))
    with tempfile.NamedTemporaryFile(dir=directory, suffix=".png", delete=False) as tmp:
        fig.savefig(tmp.name, dpi=110)
    os.chmod(tmp.name, 0o644)
    os.replace(tmp.name, args.out_png)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
