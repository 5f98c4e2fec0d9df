"""Shared helpers for the scripts that export small PyTorch models as model files.

Weights are drawn in float32 (the engine's precision) and written as the exact double value of each
float, so the engine reads back the very numbers the reference used. The reference itself runs in
float64 on those float32 values; the engine's own float32 rounding is what a test's tolerance covers.
"""

import json
import pathlib

import numpy as np

FIXTURE_DIR = pathlib.Path(__file__).resolve().parents[2] / "tests" / "architectures" / "data"


def exact_floats(values):
    """float32 values as a list of Python floats that parse back to the same float32."""
    return [float(v) for v in np.asarray(values, dtype=np.float32).ravel()]


def test_signal(channels, frames, seed):
    """A deterministic mix of a sine sweep and noise, as float32, shape (channels, frames)."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / 48000.0
    rows = []
    for c in range(channels):
        sweep = 0.7 * np.sin(2 * np.pi * (220.0 + 2000.0 * t * (c + 1)) * t * 40)
        rows.append(sweep + 0.3 * rng.standard_normal(frames))
    return np.asarray(rows, dtype=np.float32)


def write_model(name, architecture, config, weights):
    model = {
        "version": "0.7.0",
        "architecture": architecture,
        "config": config,
        "weights": exact_floats(weights),
        "sample_rate": 48000,
        "metadata": {},
    }
    path = FIXTURE_DIR / f"{name}.nam"
    path.write_text(json.dumps(model) + "\n")
    return path


def write_reference(name, inputs, outputs):
    """inputs, outputs: arrays of shape (channels, frames)."""
    reference = {
        "input": [exact_floats(row) for row in inputs],
        "output": [[float(v) for v in row] for row in np.asarray(outputs, dtype=np.float64)],
    }
    path = FIXTURE_DIR / f"{name}.expected.json"
    path.write_text(json.dumps(reference) + "\n")
    return path
