"""The reference signal a player runs through their pedal, and its layout.

Sections in order (durations in seconds, the same at every rate):

    lead-in        0.5   silence
    start clicks   1.5   three clicks, 0.5 s apart (alignment)
    noise floor    3.0   silence (the recording's noise floor is measured here)
    sweeps        10.5   log sine sweeps 20 Hz - 20 kHz at -30, -18 and -6 dBFS
    noise          8.0   white and pink noise at -40, -28, -16 and -6 dBFS
    phrases      100.0   the built-in profiles' playing (guitar.py): notes, strummed chords,
                         palm mutes, slides and vibrato, with sweeps, noise bursts, rests and
                         level ramps among them
    dynamics      16.0   more of that playing, half at -24 dBFS peak, half at -1 dBFS
    DI             (*)   the player's own DI, its first part (optional)
    validation    15.0   playing.py (plucks, mutes, strums, slides, bends, vibrato, hammer-ons,
                         pianissimo to dig-in, low B to the 24th fret), held out to pick the
                         best network and stop early
    test          20.0   another generator (heldout.py): a 5 s phrase of each of four seeds,
                         held out to grade the result
    DI test        (*)   the player's own DI, its last quarter, held out to grade (optional)
    tones          4.0   500 Hz at -24 and -6 dBFS, held out (the report's spectra)
    tail         1.375   silence
    end clicks     1.5   three clicks, 0.5 s apart (alignment, clock drift)
    lead-out     0.875   silence

Sweeps, noise, phrases, dynamics and the DI's first part are the training
material. Which playing trains best was measured, not assumed: networks that
learnt from guitar.py's playing came out better on the held-out generator's
guitar than those that learnt from playing.py's richer kinds, which therefore
only choose among networks (docs/capture.md). The synthetic material is
rendered at 48 kHz and resampled for other rates; the clicks are made at the
target rate so that their first sample is exact. A reference with a DI is
longer by the DI's length, which is how its layout is told from the file alone.

VERSION counts changes of the layout or of its material; OLDER_SECTIONS keeps
the layouts of earlier versions so that a recording of one is recognised and
refused by name rather than as something unknown. Every version puts its
end clicks at another distance both from the start and from the end, so
that a recording (which may run on past the end) and a reference with a DI
(whose length says nothing) are told apart by their clicks. Between any two
versions the clicks differ by a fraction of their spacing: by a whole
spacing, two clicks of one group would fall on two of the other.
"""

import numpy as np
from scipy import signal

from . import guitar, heldout, playing

VERSION = 4
SECTIONS = [
    ("lead-in", 0.5),
    ("start clicks", 1.5),
    ("noise floor", 3.0),
    ("sweeps", 10.5),
    ("noise", 8.0),
    ("phrases", 100.0),
    ("dynamics", 16.0),
    ("DI", 0.0),
    ("validation", 15.0),
    ("test", 20.0),
    ("DI test", 0.0),
    ("tones", 4.0),
    ("tail", 1.375),
    ("end clicks", 1.5),
    ("lead-out", 0.875),
]
OLDER_SECTIONS = {
    1: [("lead-in", 0.5), ("start clicks", 1.5), ("noise floor", 3.0), ("sweeps", 10.5), ("noise", 8.0),
        ("phrases", 75.0), ("dynamics", 20.0), ("validation", 15.0), ("test", 15.0), ("tones", 4.0),
        ("tail", 1.0), ("end clicks", 1.5), ("lead-out", 0.5)],
    2: [("lead-in", 0.5), ("start clicks", 1.5), ("noise floor", 3.0), ("sweeps", 10.5), ("noise", 8.0),
        ("phrases", 100.0), ("dynamics", 16.0), ("DI", 0.0), ("validation", 15.0), ("test", 20.0),
        ("DI test", 0.0), ("tones", 4.0), ("tail", 1.0), ("end clicks", 1.5), ("lead-out", 0.5)],
    # version 3 graded on one 20 s phrase of the held-out generator
    3: [("lead-in", 0.5), ("start clicks", 1.5), ("noise floor", 3.0), ("sweeps", 10.5), ("noise", 8.0),
        ("phrases", 100.0), ("dynamics", 16.0), ("DI", 0.0), ("validation", 15.0), ("test", 20.0),
        ("DI test", 0.0), ("tones", 4.0), ("tail", 1.25), ("end clicks", 1.5), ("lead-out", 0.75)],
}
TRAINING = ("sweeps", "noise", "phrases", "dynamics", "DI")
GRADED = ("test", "DI test")
# The player's DI: its last DI_TEST_SHARE is held out to grade on.
MIN_DI_SECONDS, MAX_DI_SECONDS = 10.0, 60.0
DI_TEST_SHARE = 0.25
CLICK_SPACING = 0.5
CLICKS = 3
CLICK_SECONDS = 0.001
CLICK_DECAY_SECONDS = 0.0001
CLICK_LEVEL = 0.5
TONE_HZ = 500.0
TONE_LEVELS_DB = (-24.0, -6.0)
MIN_RATE, MAX_RATE = 22050, 192000


class Layout:
    """Where every section lies at one sample rate (sample indices). `di` is
    the length of the player's DI in samples at that rate (0: none)."""

    def __init__(self, rate, di=0, sections=SECTIONS):
        self.rate = int(rate)
        self.di = int(di)
        self.spans = {}
        held = int(round(self.di * DI_TEST_SHARE))
        own = {"DI": self.di - held, "DI test": held}
        pos = 0
        for name, seconds in sections:
            n = own[name] if name in own else int(round(seconds * self.rate))
            self.spans[name] = (pos, pos + n)
            pos += n
        self.length = pos

    @staticmethod
    def base_length(rate, sections=SECTIONS):
        return Layout(rate, sections=sections).length

    @staticmethod
    def di_range(rate):
        """The lengths in samples a player's DI may have at `rate`."""
        return int(np.ceil(MIN_DI_SECONDS * rate)), int(MAX_DI_SECONDS * rate)

    @staticmethod
    def for_length(rate, length, sections=SECTIONS):
        """The layout of a reference of `length` samples at `rate`, or None
        when no reference of these sections (the current ones unless given)
        is that long."""
        di = length - Layout.base_length(rate, sections)
        low, high = Layout.di_range(rate)
        takes_di = any(name == "DI" for name, _ in sections)
        return Layout(rate, di, sections) if di == 0 or (takes_di and low <= di <= high) else None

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


def clicks_only(layout):
    """Silence with the layout's clicks in their places: all a recording is checked against to find them."""
    out = np.zeros(layout.length)
    for section in ("start clicks", "end clicks"):
        begin, end = layout.span(section)
        out[begin:end] = _clicks(layout.rate, end - begin)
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


def profiles_playing(seconds, seed):
    """guitar.py's training split, then more of its phrases, cut to `seconds`."""
    rng = np.random.default_rng(seed)
    parts, total = [], 0.0
    while total < seconds:
        parts.append(guitar.make_split("train") if not parts else guitar.phrase(rng, 5.0))
        total += len(parts[-1]) / guitar.FS
    return np.concatenate(parts)[: int(seconds * guitar.FS)]


def _dynamics(seconds):
    # A pedal that cleans up when played softly and one that compresses a dig-in
    # both show in one quiet and one hot stretch of the same hands.
    rng = np.random.default_rng(13)
    quiet, hot = guitar.phrase(rng, seconds / 2), guitar.phrase(rng, seconds / 2)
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
    "phrases": lambda s: profiles_playing(s, 1),
    "dynamics": _dynamics,
    "validation": lambda s: playing.material(s, 2002),
    "test": heldout.test_playing,
    "tones": _tones,
}


def _at_rate(x, rate):
    if rate == guitar.FS:
        return x
    g = np.gcd(rate, guitar.FS)
    return signal.resample_poly(x, rate // g, guitar.FS // g)


def make(rate=48000, di=None):
    """The whole reference signal at `rate` (float64, peak below 1), with the
    player's DI (already at `rate`, checked) when given."""
    di = np.zeros(0) if di is None else np.asarray(di, dtype=np.float64)
    layout = Layout(rate, len(di))
    out = np.zeros(layout.length)
    seconds = dict(SECTIONS)
    for name, (begin, end) in layout.spans.items():
        if name in ("start clicks", "end clicks"):
            out[begin:end] = _clicks(layout.rate, end - begin)
        elif name in MATERIAL:
            x = _at_rate(MATERIAL[name](seconds[name]), layout.rate)[: end - begin]
            out[begin : begin + len(x)] = x
    b, e = layout.span("DI")
    out[b:e] = di[: e - b]
    b, e = layout.span("DI test")
    out[b:e] = di[len(di) - (e - b) :]
    return out


def held_out_phrase(seconds=20.0, seed=5150):
    """Playing of the built-in profiles' generator (guitar.py), in no part of the reference signal (48 kHz)."""
    return guitar.phrase(np.random.default_rng(seed), seconds)
