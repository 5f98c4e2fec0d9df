"""Synthetic guitar DI of many kinds, at 48 kHz with fixed seeds: the
reference signal's validation part, which picks the best network and stops
training.

guitar.py's material (which the built-in profiles are trained on) plays one
kind of pick at a few levels; this one covers what players do: plucks with
any attack brightness and pick position, from pianissimo to a hard dig-in
whose attack is brighter and carries the pick's own click; palm mutes;
strummed chords of three to seven strings, down and up; slides, bends (and
their release), vibrato and hammer-ons or pull-offs (the pitch steps with no
new pick); from a 7-string's or a baritone's low B and A to the 24th fret.
Version 2 of the reference trained on it too; networks that learnt from
guitar.py's playing instead came out better on the held-out generator's
guitar (docs/capture.md, "Choosing the training playing"), so version 3
trains on that and keeps this to choose among networks.

Strings are Karplus-Strong loops, as in guitar.py, but every parameter is
the caller's, so a phrase can tie brightness and level to one another.
"""

import numpy as np
from scipy import signal

FS = 48000
LOWEST_HZ = 55.0  # a baritone's low A
# Open strings of a 7-string guitar in standard tuning, low B to high E.
SEVEN_STRINGS = [61.74, 82.41, 110.0, 146.83, 196.0, 246.94, 329.63]
MAX_FRET = 24
# Peak levels of single events, dBFS: from a whisper to a dig-in.
SOFTEST_DB, HARDEST_DB = -40.0, -1.0
KINDS = ("note", "chord", "mute", "slide", "bend", "vibrato", "hammer")
KIND_WEIGHTS = (0.2, 0.2, 0.14, 0.1, 0.12, 0.1, 0.14)


def pluck(rng, freq, seconds, bright_hz, pick, t60, mute=False):
    """One string: a loop of the string's period excited by noise shaped by the
    pick's position (a comb) and its hardness (a low-pass at bright_hz)."""
    n = int(seconds * FS)
    period = FS / freq - 0.5  # the loop's two-point average delays half a sample
    N = max(2, int(round(period)))
    burst = rng.standard_normal(N)
    M = max(1, int(pick * N))
    burst = burst - np.concatenate([np.zeros(M), burst[:-M]])
    burst = signal.lfilter(*signal.butter(1, min(bright_hz, 0.45 * FS), fs=FS), burst)
    e = np.zeros(n)
    e[: min(N, n)] = burst[: min(N, n)]
    rho = 10 ** (-3.0 / (t60 * freq))
    den = np.zeros(N + 2)
    den[0], den[N], den[N + 1] = 1.0, -rho / 2, -rho / 2
    y = signal.lfilter([1.0], den, e)
    if mute:  # the palm damps the string's top
        y = signal.lfilter(*signal.butter(1, 700, fs=FS), y)
    return y / (np.max(np.abs(y)) + 1e-12)


def pick_click(rng, n, bright_hz):
    """The pick scraping off the string: a few milliseconds of bright noise (n samples)."""
    k = int(rng.uniform(0.001, 0.004) * FS)
    c = rng.standard_normal(k) * np.exp(-np.arange(k) / (0.3 * k))
    c = signal.lfilter(*signal.butter(1, [1000, min(2 * bright_hz, 0.45 * FS)], btype="band", fs=FS), c)
    out = np.zeros(n)
    out[:k] = c / (np.max(np.abs(c)) + 1e-12)
    return out


def pickup(rng, y):
    """A magnetic pickup into a cable: a resonant low-pass somewhere from 2.5 to 7 kHz."""
    f, q = 10 ** rng.uniform(np.log10(2500), np.log10(7000)), rng.uniform(0.7, 2.5)
    w = 2 * np.pi * f / FS
    alpha = np.sin(w) / (2 * q)
    b = np.array([(1 - np.cos(w)) / 2, 1 - np.cos(w), (1 - np.cos(w)) / 2])
    a = np.array([1 + alpha, -2 * np.cos(w), 1 - alpha])
    return signal.lfilter(b / a[0], a / a[0], y)


def warp(y, rate):
    """y played at the time-varying speed rate[n]; the pitch follows."""
    pos = np.cumsum(rate)
    pos = pos[pos < len(y) - 1]
    return np.interp(pos, np.arange(len(y)), y)


def fret_freq(string_hz, fret):
    return string_hz * 2 ** (fret / 12)


def _even(rng):
    return rng.random() ** 0.8


def _centred(rng):
    """Most events where guitars play into a pedal (-24 to -3 dBFS), a few whispers and dig-ins."""
    r = rng.random()
    span = HARDEST_DB - SOFTEST_DB
    if r < 0.75:
        db = rng.uniform(-24, -3)
    elif r < 0.9:
        db = rng.uniform(SOFTEST_DB, -24)
    else:
        db = rng.uniform(-3, HARDEST_DB)
    return (db - SOFTEST_DB) / span


# How strengths are spread over events, and whether phrases pass through a
# pickup's resonant low-pass (and attacks stop at DARK_BRIGHTEST_HZ), as
# version 2 of the reference played them; measure_material.py compares them.
STRENGTH_LAWS = {"even": _even, "centred": _centred}
STRENGTH_LAW = "even"
PICKUP = False
BRIGHTEST_HZ, DARK_BRIGHTEST_HZ = 12000.0, 7000.0


def _strength(rng):
    """How hard an event is played, 0 (softest) to 1 (a dig-in), with its peak
    level and the brightness of its attack: harder picking is brighter."""
    s = STRENGTH_LAWS[STRENGTH_LAW](rng)
    level_db = SOFTEST_DB + s * (HARDEST_DB - SOFTEST_DB) + rng.uniform(-3, 3)
    top = DARK_BRIGHTEST_HZ if PICKUP else BRIGHTEST_HZ
    bright = 10 ** (np.log10(700) + s * (np.log10(top) - np.log10(700)) + rng.uniform(-0.3, 0.3))
    return s, min(level_db, HARDEST_DB), bright


def _pitch_curve(kind, rng, n):
    """Speed curve for a held note: a slide, a bend, vibrato or a hammer-on."""
    t = np.arange(n)
    if kind == "slide":
        semis = rng.uniform(-7, 7)
        start, span = rng.uniform(0.1, 0.4) * n, rng.uniform(0.05, 0.3) * n
        return 2 ** (semis * np.clip((t - start) / span, 0, 1) / 12)
    if kind == "bend":
        semis = rng.choice([0.5, 1.0, 2.0, 3.0])
        start, rise = rng.uniform(0.05, 0.3) * n, rng.uniform(0.04, 0.25) * FS
        up = np.clip((t - start) / rise, 0, 1)
        curve = 0.5 - 0.5 * np.cos(np.pi * up)
        if rng.random() < 0.5:  # released again
            back = rng.uniform(0.6, 0.85) * n
            curve = curve * (1 - np.clip((t - back) / rise, 0, 1))
        wobble = 1 + rng.uniform(0, 0.006) * np.sin(2 * np.pi * rng.uniform(4, 7) * t / FS) * up
        return 2 ** (semis * curve / 12) * wobble
    if kind == "vibrato":
        depth = rng.uniform(0.003, 0.025)
        return 1 + depth * np.sin(2 * np.pi * rng.uniform(3.5, 7.5) * t / FS) * np.clip(t / (0.2 * FS), 0, 1)
    # hammer-ons and pull-offs: one to three steps of the fretting hand, no new pick
    curve = np.zeros(n)
    at = np.sort(rng.uniform(0.1, 0.8, size=rng.integers(1, 4))) * n
    semis = 0.0
    for a in at:
        semis += rng.choice([-3, -2, -1, 1, 2, 3])
        curve[int(a) :] = semis
    return 2 ** (curve / 12)


def event(rng, kind, length):
    """One thing the player does: (peak-normalised audio, its peak level in
    dBFS, the open pitches of the strings it sets ringing in Hz)."""
    s, level_db, bright = _strength(rng)
    pick = rng.uniform(0.04, 0.5)
    t60 = rng.uniform(1.0, 6.0)
    if kind == "chord":
        low = rng.integers(0, 4)
        fret = rng.integers(0, 13)
        count = rng.integers(3, 8 - low) if low < 4 else 3
        shape = ([0, 7, 12, 16, 19, 24, 28], [0, 7, 12, 15, 19, 24, 27], [0, 5, 10, 15, 19, 24, 29],
                 [0, 7, 10, 16, 19, 22, 26])[rng.integers(0, 4)][:count]
        y = np.zeros(int((length + 0.5) * FS))
        spread = rng.uniform(0.004, 0.04) * FS / (1 + s)  # a hard strum is quick
        order = range(len(shape)) if rng.random() < 0.7 else range(len(shape) - 1, -1, -1)  # down or up
        muted = rng.random() < 0.2
        freqs = [fret_freq(SEVEN_STRINGS[low], fret + iv) for iv in shape]
        for i, k in enumerate(order):
            p = pluck(rng, freqs[k], length + 0.5,
                      bright * rng.uniform(0.7, 1.3), pick, rng.uniform(0.12, 0.3) if muted else t60, mute=muted)
            start = int(i * spread)
            y[start:] += p[: len(y) - start] * rng.uniform(0.6, 1.0)
    else:
        if kind == "mute":
            string = rng.integers(0, 4)  # chugs sit low
            t60 = rng.uniform(0.12, 0.35)
        else:
            string = rng.integers(0, 7)
        f = fret_freq(SEVEN_STRINGS[string], rng.integers(0, MAX_FRET + 1))
        if rng.random() < 0.1:
            f = rng.uniform(LOWEST_HZ, 62.0)  # a baritone tuned down to A
        freqs = [f]
        y = pluck(rng, f, length + 0.5, bright, pick, t60, mute=(kind == "mute"))
        if kind in ("slide", "bend", "vibrato", "hammer"):
            y = warp(y, _pitch_curve(kind, rng, len(y)))
    y = y / (np.max(np.abs(y)) + 1e-12)
    if s > 0.6:  # digging in: the pick's own click rides on the attack
        y = y + pick_click(rng, len(y), bright) * rng.uniform(0.1, 0.4) * s
        y /= np.max(np.abs(y)) + 1e-12
    return y, level_db, freqs


def phrase(rng, seconds):
    """Events one after another, each damped by the next (chords ring on a
    little into it); rhythm free, 70 ms to 1.8 s per event."""
    end = int(seconds * FS)
    out = np.zeros(end + 3 * FS)
    t = 0
    while t < end:
        kind = rng.choice(KINDS, p=KIND_WEIGHTS)
        length = rng.uniform(0.07, 0.3) if kind == "mute" else rng.uniform(0.2, 1.8)
        y, level_db, _ = event(rng, kind, length)
        ring = rng.uniform(0.05, 0.4) if kind == "chord" else 0.01
        n = min(len(y), int((length + ring) * FS))
        fade = np.ones(n)
        k = min(n, int(0.01 * FS))
        fade[-k:] = np.linspace(1, 0, k)
        out[t : t + n] += y[:n] * fade * 10 ** (level_db / 20)
        t += int(length * FS)
        if rng.random() < 0.08:  # a rest
            t += int(rng.uniform(0.1, 0.6) * FS)
    out = out[:end]
    if PICKUP:
        out = pickup(rng, out)
    peak = np.max(np.abs(out))
    if peak > 10 ** (HARDEST_DB / 20):  # overlapping events stay below full scale
        out *= 10 ** (HARDEST_DB / 20) / peak
    return out


def swell(rng, seconds):
    """Playing that grows from pianissimo to a dig-in (or fades back): the same
    hands at every level, so a pedal's level-dependent sound is seen in one go."""
    x = phrase(rng, seconds)
    x /= np.max(np.abs(x)) + 1e-12
    db = np.linspace(-42, -1, len(x))
    if rng.random() < 0.5:
        db = db[::-1]
    return x * 10 ** (db / 20)


def material(seconds, seed):
    """`seconds` of training playing: phrases, with swells among them."""
    rng = np.random.default_rng(seed)
    parts, total = [], 0.0
    while total < seconds:
        d = rng.uniform(3, 7)
        parts.append(swell(rng, d) if rng.random() < 0.2 else phrase(rng, d))
        total += d
    return np.concatenate(parts)[: int(seconds * FS)]
