"""Pedals the capture's training material was not designed around, to measure it on.

The reference circuits in tools/profiles/circuits.py and the training playing
were made side by side; a circuit written apart from both shows whether the
material teaches a network a pedal or only those pedals. Same conventions as
circuits.py: 48 kHz, 1.0 full scale, nonlinear stages oversampled, a fixed
output trim to -18 dBFS RMS on guitar.reference_signal().
"""

import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "profiles"))

import circuits  # noqa: E402
from circuits import asym_exp, biquad, dead_zone, highpass1, lowpass2, oversampled  # noqa: E402


def spur(x):
    # Gated asymmetric octave fuzz: a full-wave rectifier mixed unevenly with
    # the direct signal drives a transistor that clips one swing early and the
    # other late; its bias sags by the signal's own envelope (2 ms), so a hard
    # attack shifts the clip point, and a starved stage's dead zone chokes the
    # tails of quiet notes.
    x = highpass1(x, 120)
    x = biquad(x, "peak", 900, q=1.0, gain_db=6)

    def stage(u):
        v = 14.0 * u
        env = signal.lfilter([1 - np.exp(-1 / (0.002 * circuits.FS * circuits.OVERSAMPLE))],
                             [1, -np.exp(-1 / (0.002 * circuits.FS * circuits.OVERSAMPLE))], np.abs(v))
        drive = 0.5 * v + 0.9 * np.abs(v) - 0.6 * env
        return dead_zone(asym_exp(drive, 4.0, 0.7), 0.015)

    x = oversampled(stage, x)
    x = highpass1(x, 40)
    return lowpass2(x, 3500)


PEDALS = {"SPUR": spur}
_TRIMS = {}


def run(name, x):
    """The circuit's output at -18 dBFS RMS on the profiles' reference phrase."""
    if name not in _TRIMS:
        from gravelhorn_capture import guitar
        ref = PEDALS[name](guitar.reference_signal())
        _TRIMS[name] = circuits.TARGET_RMS_DB - 10 * np.log10(np.mean(ref**2))
    return PEDALS[name](np.asarray(x, dtype=np.float64)) * 10 ** (_TRIMS[name] / 20)
