"""The reference signal a player runs through their pedal, and its layout.

Sections in order (durations in seconds, the same at every rate):

    lead-in        0.5   silence
    start clicks   1.5   three clicks, 0.5 s apart (alignment)
    noise floor    3.0   silence (the recording's noise floor is measured here)
    sweeps        10.5   log sine sweeps 20 Hz - 20 kHz at -30, -18 and -6 dBFS
    noise          8.0   white and pink noise at -40, -28, -16 and -6 dBFS
    phrases       75.0   synthetic guitar: notes, chords, mutes, slides, level ramps
    dynamics      20.0   guitar phrases peaking at -24 dBFS and at -1 dBFS
    validation    15.0   guitar, held out to pick the best network and stop early
    test          15.0   guitar, held out to grade the result
    tones          4.0   500 Hz at -24 and -6 dBFS, held out (the report's spectra)
    tail           1.0   silence
    end clicks     1.5   three clicks, 0.5 s apart (alignment, clock drift)
    lead-out       0.5   silence

Sweeps, noise, phrases and dynamics are the training material. The guitar
material is rendered at 48 kHz and resampled for other rates; the clicks are
made at the target rate so that their first sample is exact.
"""

import numpy as np
from scipy import signal

from . import guitar

SECTIONS = [
    ("lead-in", 0.5),
    ("start clicks", 1.5),
    ("noise floor", 3.0),
    ("sweeps", 10.5),
    ("noise", 8.0),
    ("phrases", 75.0),
    ("dynamics", 20.0),
    ("validation", 15.0),
    ("test", 15.0),
    ("tones", 4.0),
    ("tail", 1.0),
    ("end clicks", 1.5),
    ("lead-out", 0.5),
]
TRAINING = ("sweeps", "noise", "phrases", "dynamics")
CLICK_SPACING = 0.5
CLICKS = 3
CLICK_SECONDS = 0.001
CLICK_DECAY_SECONDS = 0.0001
CLICK_LEVEL = 0.5
TONE_HZ = 500.0
TONE_LEVELS_DB = (-24.0, -6.0)
MIN_RATE, MAX_RATE = 22050, 192000


class Layout:
    """Where every section lies at one sample rate (sample indices)."""

    def __init__(self, rate):
        self.rate = int(rate)
        self.spans = {}
        pos = 0
        for name, seconds in SECTIONS:
            n = int(round(seconds * self.rate))
            self.spans[name] = (pos, pos + n)
            pos += n
        self.length = pos

    def span(self, name):
        return self.spans[name]

    def training_span(self):
        return self.spans[TRAINING[0]][0], self.spans[TRAINING[-1]][1]

    def click_starts(self, section):
        """First sample of each click in "start clicks" or "end clicks"."""
        begin = self.spans[section][0]
        return [begin + int(round(i * CLICK_SPACING * self.rate)) for i in range(CLICKS)]

    def tone_spans(self):
        """The steady part of each tone: the second half of each 2 s slot."""
        begin = self.spans["tones"][0]
        return [(begin + int((i * 2 + 0.75) * self.rate), begin + int((i * 2 + 1.5) * self.rate))
                for i in range(len(TONE_LEVELS_DB))]


def click(rate):
    """A pulse that jumps to its peak on its first sample and decays within
    0.1 ms: the recording's response starts on a known sample, and its broad
    spectrum comes through high-pass and low-pass tone stages alike."""
    n = max(8, int(round(CLICK_SECONDS * rate)))
    return CLICK_LEVEL * np.exp(-np.arange(n) / (CLICK_DECAY_SECONDS * rate))


def _clicks(rate, n):
    out = np.zeros(n)
    c = click(rate)
    for i in range(CLICKS):
        s = int(round(i * CLICK_SPACING * rate))
        out[s : s + len(c)] = c
    return out


def _sweeps(seconds):
    rng = np.random.default_rng(11)
    parts = []
    for level in (-30.0, -18.0, -6.0):
        s = guitar.sweep(rng, 3.0)
        parts += [s / np.max(np.abs(s)) * 10 ** (level / 20), np.zeros(int(0.5 * guitar.FS))]
    return np.concatenate(parts)


def _noise(seconds):
    rng = np.random.default_rng(12)
    parts = []
    for i, level in enumerate((-40.0, -28.0, -16.0, -6.0)):
        n = 2 * guitar.FS
        x = rng.standard_normal(n)
        if i % 2:  # pink (the same filter the guitar material's bursts use)
            x = signal.lfilter([0.049922035, -0.095993537, 0.050612699, -0.004408786],
                               [1, -2.494956002, 2.017265875, -0.522189400], x)
        env = np.minimum(1, np.minimum(np.arange(n), n - np.arange(n)) / 480)
        parts.append(x / np.max(np.abs(x)) * env * 10 ** (level / 20))
    return np.concatenate(parts)


def _dynamics(seconds):
    rng = np.random.default_rng(13)
    quiet = guitar.phrase(rng, seconds / 2)
    hot = guitar.phrase(rng, seconds / 2)
    return np.concatenate([quiet / np.max(np.abs(quiet)) * 10 ** (-24 / 20),
                           hot / np.max(np.abs(hot)) * 10 ** (-1 / 20)])


def _tones(seconds):
    t = np.arange(2 * guitar.FS) / guitar.FS
    parts = []
    for level in TONE_LEVELS_DB:
        env = np.clip(np.minimum(t, 1.5 - t) / 0.01, 0, 1)  # 1.5 s tone, 10 ms ramps, then 0.5 s silence
        parts.append(10 ** (level / 20) * np.sin(2 * np.pi * TONE_HZ * t) * env)
    return np.concatenate(parts)


MATERIAL = {
    "sweeps": _sweeps,
    "noise": _noise,
    "phrases": lambda s: guitar.make_split("train"),
    "dynamics": _dynamics,
    "validation": lambda s: guitar.make_split("validation"),
    "test": lambda s: guitar.make_split("test"),
    "tones": _tones,
}


def _at_rate(x, rate):
    if rate == guitar.FS:
        return x
    g = np.gcd(rate, guitar.FS)
    return signal.resample_poly(x, rate // g, guitar.FS // g)


def make(rate=48000):
    """The whole reference signal at `rate` (float64, peak below 1)."""
    layout = Layout(rate)
    out = np.zeros(layout.length)
    seconds = dict(SECTIONS)
    for name, (begin, end) in layout.spans.items():
        if name in ("start clicks", "end clicks"):
            out[begin:end] = _clicks(layout.rate, end - begin)
        elif name in MATERIAL:
            x = _at_rate(MATERIAL[name](seconds[name]), layout.rate)[: end - begin]
            out[begin : begin + len(x)] = x
    return out


def held_out_phrase(seconds=20.0, seed=5150):
    """Guitar playing that is not part of the reference signal (48 kHz)."""
    return guitar.phrase(np.random.default_rng(seed), seconds)
