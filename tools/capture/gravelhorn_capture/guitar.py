"""Synthetic guitar DI material at 48 kHz, with fixed seeds.

Plucked strings are Karplus-Strong loops (y[n] = e[n] + rho * (y[n-N] +
y[n-N-1]) / 2, run as one IIR filter) excited by filtered noise with a
pick-position comb. Notes, chords (strummed), palm mutes (short loops, dark
excitation), slides and vibrato (time-warping the rendered note) are laid out
as phrases at DI levels peaking between -12 and -3 dBFS. Sine sweeps, noise
bursts, silence and level ramps are mixed in so every circuit is seen across
its whole level and frequency range.
"""

import numpy as np
from scipy import signal

FS = 48000
SPLITS = {"train": (75.0, 1001), "validation": (15.0, 2002), "test": (15.0, 3003)}
# Open-string frequencies of a guitar in standard tuning, low to high.
OPEN_STRINGS = [82.41, 110.0, 146.83, 196.0, 246.94, 329.63]


def pluck(rng, freq, dur, mute=False):
    n = int(dur * FS)
    period = FS / freq - 0.5  # the two-point average adds half a sample
    N = max(2, int(round(period)))
    burst = rng.standard_normal(N)
    pick = rng.uniform(0.08, 0.3)
    M = max(1, int(pick * N))
    burst = burst - np.concatenate([np.zeros(M), burst[:-M]])  # pick-position comb
    b, a = signal.butter(1, rng.uniform(1500, 6000) if not mute else rng.uniform(500, 1200), fs=FS)
    burst = signal.lfilter(b, a, burst)
    e = np.zeros(n)
    e[: min(N, n)] = burst[: min(N, n)]
    t60 = rng.uniform(0.15, 0.35) if mute else rng.uniform(1.5, 5.0)
    rho = 10 ** (-3.0 / (t60 * freq))
    den = np.zeros(N + 2)
    den[0] = 1.0
    den[N] = -rho / 2
    den[N + 1] = -rho / 2
    y = signal.lfilter([1.0], den, e)
    if mute:
        y = signal.lfilter(*signal.butter(1, 900, fs=FS), y)
    return y / (np.max(np.abs(y)) + 1e-12)


def warp(y, rate):
    """Plays y back at a time-varying speed rate[n] (pitch follows rate)."""
    pos = np.cumsum(rate)
    pos = pos[pos < len(y) - 1]
    return np.interp(pos, np.arange(len(y)), y)


def note_freq(rng):
    s = rng.integers(0, 6)
    fret = rng.integers(0, 17)
    return OPEN_STRINGS[s] * 2 ** (fret / 12)


def phrase(rng, dur):
    out = np.zeros(int(dur * FS) + FS * 3)
    t = 0
    end = int(dur * FS)
    while t < end:
        kind = rng.choice(["note", "chord", "mute", "slide", "vibrato"], p=[0.3, 0.25, 0.2, 0.12, 0.13])
        length = rng.uniform(0.12, 0.3) if kind == "mute" else rng.uniform(0.3, 1.6)
        level = 10 ** (rng.uniform(-12, -3) / 20)
        if kind == "chord":
            root = rng.integers(0, 3)
            fret = rng.integers(0, 10)
            shape = [0, 7, 12, 16, 19, 24][: rng.integers(3, 7)]
            y = np.zeros(int(length * FS) + FS)
            strum = int(rng.uniform(0.005, 0.03) * FS)
            for i, iv in enumerate(shape):
                f = OPEN_STRINGS[root] * 2 ** ((fret + iv) / 12)
                p = pluck(rng, f, length + 0.5) * rng.uniform(0.6, 1.0)
                y[i * strum : i * strum + len(p)] += p[: len(y) - i * strum]
            y /= np.max(np.abs(y)) + 1e-12
        else:
            f = note_freq(rng)
            y = pluck(rng, f, length + 0.5, mute=(kind == "mute"))
            if kind == "slide":
                semis = rng.uniform(-5, 5)
                n = len(y)
                ramp = np.clip((np.arange(n) - 0.2 * n) / (0.3 * n), 0, 1)
                y = warp(y, 2 ** (semis * ramp / 12))
            elif kind == "vibrato":
                n = len(y)
                rate = 1 + rng.uniform(0.005, 0.02) * np.sin(2 * np.pi * rng.uniform(4, 7) * np.arange(n) / FS)
                y = warp(y, rate)
            y /= np.max(np.abs(y)) + 1e-12
        n = min(len(y), int((length + 0.4) * FS))
        fade = np.ones(n)
        k = min(n, 480)
        fade[-k:] = np.linspace(1, 0, k)  # string damped by the next note
        seg = y[:n] * fade * level
        out[t : t + n] += seg
        t += int(length * FS)
    out = out[:end]
    peak = np.max(np.abs(out))
    if peak > 0.7:
        out *= 0.7 / peak
    return out


def sweep(rng, dur):
    t = np.arange(int(dur * FS)) / FS
    f0, f1 = 20.0, 20000.0
    k = np.log(f1 / f0)
    phase = 2 * np.pi * f0 * dur / k * (np.exp(t / dur * k) - 1)
    return 10 ** (rng.uniform(-18, -4) / 20) * np.sin(phase)


def noise_burst(rng, dur):
    n = int(dur * FS)
    x = rng.standard_normal(n)
    if rng.random() < 0.5:  # pinkish
        x = signal.lfilter([0.049922035, -0.095993537, 0.050612699, -0.004408786],
                           [1, -2.494956002, 2.017265875, -0.522189400], x)
    x /= np.max(np.abs(x)) + 1e-12
    env = np.minimum(1, np.minimum(np.arange(n), n - np.arange(n)) / 480)
    return x * env * 10 ** (rng.uniform(-20, -4) / 20)


def level_ramp(rng, dur):
    x = phrase(rng, dur)
    x /= np.max(np.abs(x)) + 1e-12
    db = np.linspace(rng.uniform(-45, -35), rng.uniform(-6, -3), len(x))
    if rng.random() < 0.5:
        db = db[::-1]
    return x * 10 ** (db / 20)


def make_split(name):
    dur, seed = SPLITS[name]
    rng = np.random.default_rng(seed)
    parts = []
    total = 0.0
    while total < dur:
        r = rng.random()
        if r < 0.62:
            d = rng.uniform(3, 6); parts.append(phrase(rng, d))
        elif r < 0.72:
            d = rng.uniform(1.5, 3); parts.append(sweep(rng, d))
        elif r < 0.80:
            d = rng.uniform(0.2, 0.6); parts.append(noise_burst(rng, d))
        elif r < 0.86:
            d = rng.uniform(0.2, 0.6); parts.append(np.zeros(int(d * FS)))
        else:
            d = rng.uniform(3, 5); parts.append(level_ramp(rng, d))
        total += d
    x = np.concatenate(parts)[: int(dur * FS)]
    return x.astype(np.float64)


def reference_signal():
    """Fixed phrase for loudness and output trims: 10 s of DI-level playing."""
    rng = np.random.default_rng(4242)
    return phrase(rng, 10.0)
