"""Checks a set of twenty profile files against their reference circuits.

Reports, per profile: weight count and prewarm length, test-set ESR of the
network against its circuit, THD of a 1 kHz sine at -12 dBFS, and the nearest
other profile (ESR of one profile's test output against another's). Exits
non-zero when an acceptance limit is missed.

    python3 check.py [folder-with-.nam-files]   (default: resources/)
"""

import os
import sys

import numpy as np
import torch

import circuits
from shared import dataset, model, training

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MEDIAN_LIMIT = 0.02
MAX_LIMIT = 0.10
DISTINCT_LIMIT = 0.05
THD_LIMIT = 0.01
CLEAN_BOOSTS = {"AXLE"}


def load_bank(folder):
    net = model.PedalBank(len(circuits.NAMES))
    shapes = {}
    for p, name in enumerate(circuits.NAMES):
        doc = model.read_model_file(os.path.join(folder, f"{name}.nam"))
        net.load_flat_weights(p, doc["weights"])
        layer = doc["config"]["layers"][0]
        rf = sum(d * (k - 1) for k, d in zip(layer["kernel_sizes"], layer["dilations"]))
        rf += layer["head"]["kernel_size"] - 1
        shapes[name] = (len(doc["weights"]), rf + 1, doc["sample_rate"], doc["metadata"])
    return net, shapes


def thd(y, f0, fs=dataset.FS, harmonics=10):
    """THD (ratio) from a Hann-windowed spectrum of a steady sine response."""
    w = np.hanning(len(y))
    S = np.abs(np.fft.rfft(y * w))
    k = int(round(f0 * len(y) / fs))
    h = [S[m * k - 2 : m * k + 3].max() for m in range(1, harmonics + 1) if m * k + 3 < len(S)]
    return float(np.sqrt(np.sum(np.square(h[1:]))) / h[0])


def sine(level_db, f0=1000.0, seconds=1.0):
    t = np.arange(int(seconds * dataset.FS)) / dataset.FS
    return 10 ** (level_db / 20) * np.sin(2 * np.pi * f0 * t)


def measure(folder):
    torch.set_num_threads(2)
    net, shapes = load_bank(folder)
    x = dataset.make_split("test")
    y_ref = torch.from_numpy(np.stack([circuits.run(n, x) for n in circuits.NAMES])).float()
    y_net = training.run_full(net, x)
    test_esr = training.esr(y_ref, y_net).numpy()
    P = len(circuits.NAMES)
    cross = np.full((P, P), np.inf)
    for i in range(P):
        for j in range(P):
            if i != j:
                cross[i, j] = float(((y_net[i] - y_net[j]) ** 2).sum() / (y_net[i] ** 2).sum())
    ys = training.run_full(net, sine(-12.0)).numpy()[:, dataset.FS // 2 :]
    thds = [thd(ys[p], 1000.0) for p in range(P)]
    return shapes, test_esr, cross, thds


def report(folder):
    shapes, test_esr, cross, thds = measure(folder)
    names = circuits.NAMES
    lines = ["| profile | weights | prewarm | test ESR | THD 1 kHz @ -12 dBFS | nearest profile (ESR) |",
             "|---|---|---|---|---|---|"]
    failures = []
    for p, n in enumerate(names):
        j = int(np.argmin(cross[p]))
        w, pre, sr, _ = shapes[n]
        lines.append(f"| {n} | {w} | {pre} | {test_esr[p]:.4f} | {100 * thds[p]:.2f} % | {names[j]} ({cross[p, j]:.3f}) |")
        if w != model.NUM_WEIGHTS or pre != model.PREWARM_SAMPLES or sr != model.SAMPLE_RATE:
            failures.append(f"{n}: shape {w} weights, prewarm {pre}, rate {sr}")
        if test_esr[p] > MAX_LIMIT:
            failures.append(f"{n}: test ESR {test_esr[p]:.4f} above {MAX_LIMIT}")
        if n not in CLEAN_BOOSTS and thds[p] <= THD_LIMIT:
            failures.append(f"{n}: THD {100 * thds[p]:.2f} % not above {100 * THD_LIMIT:.0f} %")
    med = float(np.median(test_esr))
    closest = np.unravel_index(np.argmin(cross), cross.shape)
    lines.append("")
    lines.append(f"Median test ESR {med:.4f} (limit {MEDIAN_LIMIT}), largest {test_esr.max():.4f} "
                 f"({names[int(np.argmax(test_esr))]}, limit {MAX_LIMIT}).")
    lines.append(f"Closest pair: {names[closest[0]]} against {names[closest[1]]}, ESR "
                 f"{cross[closest]:.3f} (limit {DISTINCT_LIMIT}).")
    if med > MEDIAN_LIMIT:
        failures.append(f"median test ESR {med:.4f} above {MEDIAN_LIMIT}")
    if cross[closest] < DISTINCT_LIMIT:
        failures.append(f"{names[closest[0]]} and {names[closest[1]]} are too alike")
    lines.append("All checks passed." if not failures else "FAILED: " + "; ".join(failures))
    return "\n".join(lines), failures, test_esr


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "resources")
    text, failures, _ = report(folder)
    print(text)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
