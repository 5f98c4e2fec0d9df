"""Writes the known-answer fixture for the shipped profiles' engine test.

tests/profiles/data/profile_input.f32     4096 float32 samples (little-endian)
tests/profiles/data/profile_expected.f32  20 x 4096 float32, profile order

The expected outputs come from the PyTorch network in float64 with the exact
weights of resources/<NAME>.nam, fed the receptive field's worth of silence
first, which is what the engine's prewarm leaves behind. Rerun this after
installing new profile files.
"""

import os

import numpy as np
import torch

import circuits
from shared import dataset, model

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OUT = os.path.join(ROOT, "tests", "profiles", "data")
FRAMES = 4096


def fixture_input():
    # A loud low pluck (drives every circuit hard) with a quiet high note on top.
    rng = np.random.default_rng(77)
    low = dataset.pluck(rng, 110.0, FRAMES / dataset.FS) * 0.6
    high = dataset.pluck(rng, 659.3, FRAMES / dataset.FS) * 0.1
    x = low + np.concatenate([np.zeros(FRAMES // 2), high[: FRAMES - FRAMES // 2]])
    return x.astype(np.float32)


def main():
    torch.set_num_threads(1)
    x = fixture_input()
    net = model.PedalBank(len(circuits.NAMES))
    for p, name in enumerate(circuits.NAMES):
        doc = model.read_model_file(os.path.join(ROOT, "resources", f"{name}.nam"))
        net.load_flat_weights(p, np.asarray(doc["weights"], dtype=np.float32))
    net = net.double()
    xt = torch.cat([torch.zeros(model.RECEPTIVE_FIELD, dtype=torch.float64), torch.from_numpy(x).double()])
    with torch.no_grad():
        y = net(xt.view(1, 1, -1))[0].numpy()
    os.makedirs(OUT, exist_ok=True)
    x.astype("<f4").tofile(os.path.join(OUT, "profile_input.f32"))
    y.astype("<f4").tofile(os.path.join(OUT, "profile_expected.f32"))
    print("peak output per profile:", " ".join(f"{n}:{np.abs(y[p]).max():.3f}" for p, n in enumerate(circuits.NAMES)))


if __name__ == "__main__":
    main()
