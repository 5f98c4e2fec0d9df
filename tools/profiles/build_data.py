"""Renders the data set and the twenty circuits' outputs into work/data.npz."""

import os
import sys

import numpy as np

import circuits
from shared import dataset

HERE = os.path.dirname(os.path.abspath(__file__))
WORK = os.path.join(HERE, "work")


def main():
    os.makedirs(WORK, exist_ok=True)
    if "--recalibrate" in sys.argv or not circuits.OUTPUT_TRIMS_DB:
        circuits.calibrate_trims(dataset.reference_signal())
    arrays = {}
    for split in dataset.SPLITS:
        x = dataset.make_split(split)
        arrays[f"x_{split}"] = x.astype(np.float32)
        arrays[f"y_{split}"] = np.stack([circuits.run(n, x) for n in circuits.NAMES]).astype(np.float32)
        print(split, f"{len(x) / dataset.FS:.1f} s", flush=True)
    np.savez(os.path.join(WORK, "data.npz"), **arrays)


if __name__ == "__main__":
    main()
