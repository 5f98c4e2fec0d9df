"""Held-out guitar for grading a capture: a generator the training never sees.

A grade taken on more of the material a model was trained on tells how well
the model fits that material, not how it plays: a model graded "excellent"
there came out three to six times worse on guitar from another generator. So
the grade comes from playing that shares neither the synthesis, nor the note
choices, nor the rhythm with the training material (playing.py, guitar.py):

- synthesis: additive, each note a sum of stiff-string partials (slightly
  sharp overtones) whose amplitudes follow the pick's position and hardness
  and whose decay quickens with frequency, through a pickup's resonance
  (its inductance against the cable) and two body modes;
- notes: riffs in a key and scale (minor and major pentatonic, natural minor,
  blues, Dorian), power chords, double stops and open-position chords;
- rhythm: a tempo between 72 and 168 BPM on a grid of eighths, sixteenths and
  triplets, with accents, rests and let-ring.

It renders a fixed family of phrases: the reference signal's test part is a
short phrase of each of TEST_SEEDS, the measurements in docs/capture.md use
others (MEASURE_SEEDS). One phrase keeps to a few keys, tempos and levels, and
models differ a lot from phrase to phrase: a single 20 s test phrase came out
the easiest of sixteen for every model measured, so it printed grades 1.5 to
1.9 times better than the family's mean.
"""

import numpy as np
from scipy import signal

FS = 48000
TEST_SEEDS = (7001, 7002, 7003, 7004)
MEASURE_SEEDS = tuple(range(7101, 7125))
TEST_JOIN_SECONDS = 0.02  # each test phrase fades out over this before the next begins
OPEN_STRINGS = [82.41, 110.0, 146.83, 196.0, 246.94, 329.63]
SCALES = {
    "minor pentatonic": [0, 3, 5, 7, 10],
    "major pentatonic": [0, 2, 4, 7, 9],
    "natural minor": [0, 2, 3, 5, 7, 8, 10],
    "blues": [0, 3, 5, 6, 7, 10],
    "dorian": [0, 2, 3, 5, 7, 9, 10],
}
MAX_FRET = 15
PEAK_DB = (-18.0, -3.0)  # each phrase's loudest note


def tone(rng, f0, n, hardness, pick, sustain, pitch=None):
    """One plucked note of n samples: stiff-string partials with their own decays.
    `pitch` (n values) bends every partial together."""
    inharmonic = rng.uniform(3e-5, 2.5e-4)
    count = int(min(120, 14000 / f0))
    k = np.arange(1, count + 1)[:, None]
    fk = k * f0 * np.sqrt(1 + inharmonic * k**2)
    amp = np.abs(np.sin(np.pi * k * pick)) / k * np.exp(-fk / hardness)
    tau = sustain / (1 + (fk / 1500.0) ** 1.3)
    t = np.arange(n)[None, :] / FS
    speed = np.cumsum(pitch) / FS if pitch is not None else t[0]
    y = np.zeros(n)
    for s in range(0, count, 24):  # a block of partials at a time keeps the memory small
        ph = 2 * np.pi * fk[s : s + 24] * speed[None, :] + rng.uniform(0, 2 * np.pi, size=(len(fk[s : s + 24]), 1))
        y += np.sum(amp[s : s + 24] * np.exp(-t / tau[s : s + 24]) * np.sin(ph), axis=0)
    onset = min(n, int(rng.uniform(0.0005, 0.003) * FS))
    y[:onset] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(onset) / onset)
    return y


def pickup(rng, y):
    """A single-coil or humbucker into a cable: a resonant low-pass, plus two body modes."""
    f, q = rng.uniform(2500, 6000), rng.uniform(1.0, 3.0)
    w = 2 * np.pi * f / FS
    alpha = np.sin(w) / (2 * q)
    b = np.array([(1 - np.cos(w)) / 2, 1 - np.cos(w), (1 - np.cos(w)) / 2])
    a = np.array([1 + alpha, -2 * np.cos(w), 1 - alpha])
    y = signal.lfilter(b / a[0], a / a[0], y)
    for body in (rng.uniform(95, 120), rng.uniform(190, 240)):
        bb, ba = signal.iirpeak(body, 4.0, fs=FS)
        y = y + 0.15 * signal.lfilter(bb, ba, y)
    return y


def _notes(rng, key, scale, strings):
    """Scale notes playable in one position: (string, fret) pairs from the key's fret up."""
    low = rng.integers(0, 9)
    out = []
    for s in strings:
        for fret in range(low, min(low + 5, MAX_FRET + 1)):
            pitch = (round(12 * np.log2(OPEN_STRINGS[s] / OPEN_STRINGS[0])) + fret - key) % 12
            if pitch in scale:
                out.append((s, fret))
    return out or [(strings[0], low)]


def phrase(seed, seconds):
    """A fixed phrase of the family (48 kHz)."""
    rng = np.random.default_rng(seed)
    end = int(seconds * FS)
    out = np.zeros(end + 4 * FS)
    t = 0.0
    while t * FS < end:  # bars of one tempo, key and texture
        bpm = rng.uniform(72, 168)
        beat = 60.0 / bpm
        grid = beat / rng.choice([2, 3, 4], p=[0.45, 0.2, 0.35])
        key = int(rng.integers(0, 12))
        scale = SCALES[list(SCALES)[rng.integers(0, len(SCALES))]]
        texture = rng.choice(["riff", "power", "double", "open"], p=[0.45, 0.25, 0.1, 0.2])
        notes = _notes(rng, key, scale, range(6) if texture == "riff" else range(3))
        bar_end = t + 4 * beat * rng.integers(1, 3)
        base = 10 ** (rng.uniform(*PEAK_DB) / 20)
        while t < bar_end and t * FS < end:
            steps = rng.choice([1, 1, 2, 2, 3, 4])
            if rng.random() < 0.12:  # a rest
                t += steps * grid
                continue
            n = int((steps * grid + (rng.uniform(0.2, 1.2) if texture == "open" else 0.02)) * FS)
            accent = 10 ** (rng.uniform(-6, 0) / 20) if rng.random() < 0.7 else 1.0
            hardness = rng.uniform(1500, 9000) * (0.6 + 0.6 * accent)
            pick = rng.uniform(0.06, 0.35)
            muted = texture in ("power", "riff") and rng.random() < 0.3
            sustain = rng.uniform(0.08, 0.2) if muted else rng.uniform(0.8, 3.5)
            s, fret = notes[rng.integers(0, len(notes))]
            f0 = OPEN_STRINGS[s] * 2 ** (fret / 12)
            if texture == "riff":
                pitch = None
                if rng.random() < 0.25:  # a bend up a step or a half step, the note's only gesture
                    semis = rng.choice([1.0, 2.0])
                    up = np.clip((np.arange(n) - 0.15 * n) / (0.1 * FS), 0, 1)
                    pitch = 2 ** (semis * up / 12)
                y = tone(rng, f0, n, hardness, pick, sustain, pitch)
            else:
                intervals = {"power": [0, 7, 12], "double": [0, rng.choice([3, 4, 5])],
                             "open": [0, 7, 12, 16, 19, 24]}[texture]
                y = np.zeros(n)
                lag = int(rng.uniform(0.003, 0.02) * FS)
                for i, iv in enumerate(intervals):
                    y[i * lag :] += tone(rng, f0 * 2 ** (iv / 12), n - i * lag, hardness, pick, sustain)
            y = pickup(rng, y)
            y *= base * accent / (np.max(np.abs(y)) + 1e-12)
            k = min(len(y), int(0.004 * FS))
            y[-k:] *= np.linspace(1, 0, k)  # the next note, or the hand, stops the string
            b = int(t * FS)
            out[b : b + len(y)] += y
            t += steps * grid
    out = out[:end]
    peak = np.max(np.abs(out))
    if peak > 10 ** (PEAK_DB[1] / 20):
        out *= 10 ** (PEAK_DB[1] / 20) / peak
    return out


def test_playing(seconds):
    """The reference's test part: a phrase of each of TEST_SEEDS, `seconds` in all, each
    faded out at its end rather than cut off mid-note (48 kHz)."""
    parts = []
    for i, seed in enumerate(TEST_SEEDS):
        n = int(round(seconds * FS * (i + 1) / len(TEST_SEEDS))) - int(round(seconds * FS * i / len(TEST_SEEDS)))
        x = phrase(seed, n / FS)[:n]
        x = np.concatenate([x, np.zeros(n - len(x))])
        k = int(TEST_JOIN_SECONDS * FS)
        x[-k:] *= 0.5 + 0.5 * np.cos(np.pi * np.arange(1, k + 1) / k)
        parts.append(x)
    return np.concatenate(parts)
