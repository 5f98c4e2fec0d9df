#!/usr/bin/python3
"""Builds the built-in speaker cabinets' impulse responses from a physical model of our own.

Each cabinet is a speaker (cone and enclosure resonance, low-mid dip, cone break-up, top roll-off),
an open or closed back, the speakers' places on the baffle, a microphone (place, angle, pattern,
distance) and the room around them (its walls as mirror images, a diffuse tail for a room mic).
Nothing is measured or taken from elsewhere. The random parts use fixed seeds, and the arithmetic
that shapes the written samples keeps off the library paths whose last digits depend on the processor
(filter coefficients from the scalar math library, the final gain rounded), so that a run here makes
the same bytes as a run in CI.

    make_cabinets.py            writes resources/cabinets/ and the plots in docs/cabinets/
    make_cabinets.py --check    builds into a temporary folder and compares it with resources/cabinets/

Both print each cabinet's length and loudness and the table of pairwise distances, and refuse
(exit 1) when two cabinets sound too much alike or a loudness is off.
"""

import argparse
import io
import json
import math
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
from scipy.io import wavfile
from scipy.signal import sosfilt

ROOT = Path(__file__).resolve().parents[2]
RESOURCES = ROOT / "resources" / "cabinets"
PLOTS = ROOT / "docs" / "cabinets"

RATE = 48000
SOUND_SPEED = 343.0               # m/s, air at 20 C
WORK_LENGTH = 16384               # the model's response before it is cut (341 ms)
MAX_LENGTH = 4096                 # the longest file the convolution takes (85 ms)
LENGTH_STEP = 256
TAIL_LIMIT_DB = -60.0             # energy left after the cut, relative to the whole response
DISTINCT_LIMIT_DB = 2.0
LOUDNESS_TOLERANCE_DB = 0.01
NAME_LIMIT = 16
ONSET_LIMIT = 24                  # samples (0.5 ms): the direct sound's peak comes no later


# --- The rules the plug-in shares -------------------------------------------------------------

def loudness(h, fs):
    """The one loudness every cabinet is set to, built-in or a player's own file, in dB.

    loudness(h, fs) = 10 log10( mean over k of |H(f_k)|^2 ), f_k = 100 Hz * 2^(k/12) for
    k = 0, 1, ... while f_k <= 5000 Hz (68 points, 100 Hz to 4.7 kHz in semitones), where
    H(f) = sum_n h[n] exp(-2 pi i f n / fs) is the exact transform at f (not an FFT bin).
    An impulse of 1.0 reads 0 dB. The C++ loader applies the same rule to the files it reads, so
    this function and that code must agree to the letter.
    """
    count = 0
    while 100.0 * 2.0 ** (count / 12.0) <= 5000.0:
        count += 1
    f = 100.0 * 2.0 ** (np.arange(count) / 12.0)
    n = np.arange(len(h))
    spectrum = np.exp(-2j * np.pi * np.outer(f, n) / fs) @ np.asarray(h, dtype=np.float64)
    return float(10.0 * np.log10(np.mean(np.abs(spectrum) ** 2)))


THIRD_OCTAVE_CENTRES = [1000.0 * 10.0 ** (i / 10.0) for i in range(-11, 10)]   # 80 Hz .. 8 kHz
NOMINAL_CENTRES = ["80", "100", "125", "160", "200", "250", "315", "400", "500", "630", "800", "1k",
                   "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k", "5k", "6.3k", "8k"]


def band_levels(h):
    """The response's level in each 1/3-octave band (80 Hz .. 8 kHz), dB: the mean of |H|^2 over the
    band on a fine grid."""
    spectrum = np.abs(np.fft.rfft(h, 1 << 17)) ** 2
    freqs = np.fft.rfftfreq(1 << 17, 1.0 / RATE)
    levels = []
    for centre in THIRD_OCTAVE_CENTRES:
        inside = (freqs >= centre * 2.0 ** (-1 / 6)) & (freqs < centre * 2.0 ** (1 / 6))
        levels.append(10.0 * math.log10(spectrum[inside].mean()))
    return np.array(levels)


def distance(levels_a, levels_b):
    """How far apart two cabinets sound: the RMS over the bands of their level difference, dB."""
    return float(np.sqrt(np.mean((levels_a - levels_b) ** 2)))


# --- Filters -----------------------------------------------------------------------------------
# Second-order sections by the bilinear transform, coefficients from the scalar math library.

def _section(b, a):
    return [b[0] / a[0], b[1] / a[0], b[2] / a[0], 1.0, a[1] / a[0], a[2] / a[0]]


def _angle(f):
    w = 2.0 * math.pi * f / RATE
    return math.cos(w), math.sin(w)


def lowpass(f, q):
    c, s = _angle(f)
    alpha = s / (2.0 * q)
    return _section([(1 - c) / 2, 1 - c, (1 - c) / 2], [1 + alpha, -2 * c, 1 - alpha])


def highpass(f, q):
    c, s = _angle(f)
    alpha = s / (2.0 * q)
    return _section([(1 + c) / 2, -(1 + c), (1 + c) / 2], [1 + alpha, -2 * c, 1 - alpha])


def peak(f, gain_db, q):
    c, s = _angle(f)
    alpha = s / (2.0 * q)
    a = 10.0 ** (gain_db / 40.0)
    return _section([1 + alpha * a, -2 * c, 1 - alpha * a], [1 + alpha / a, -2 * c, 1 - alpha / a])


def butterworth_lowpass(f, order):
    """An even-order Butterworth low-pass as sections (pole pairs at Q = 1 / (2 cos theta))."""
    return [lowpass(f, 1.0 / (2.0 * math.cos(math.pi * (2 * k - 1) / (2 * order))))
            for k in range(1, order // 2 + 1)]


def shelf(f_zero, f_pole):
    """First order (s + wz) / (s + wp): the near-field rise of a pressure-gradient capsule (zero)
    over the capsule's own bass roll-off (pole)."""
    k = 2.0 * RATE
    wz, wp = 2.0 * math.pi * f_zero, 2.0 * math.pi * f_pole
    return _section([k + wz, wz - k, 0.0], [k + wp, wp - k, 0.0])


def impulse(delay=0, gain=1.0):
    x = np.zeros(WORK_LENGTH)
    x[delay] = gain
    return x


# --- The model ---------------------------------------------------------------------------------

@dataclass
class Speaker:
    low: tuple            # (Hz, Q) of cone and enclosure together: a second-order high-pass
    low_mid: tuple        # (Hz, dB, Q): the dip of the box's standing wave and the cone's surround
    modes: list           # [(Hz, dB, Q)]: the cone's break-up peaks and dips
    top: tuple            # (Hz, order): where the cone stops following the voice coil
    radius: float         # effective cone radius, m: sets the beaming off its axis
    cap_radius: float = 0.05  # m: close up, the top comes from the dust cap and voice-coil area
    open_back: tuple = None   # (gain, extra path m, low-pass Hz): the inverted wave from the back


@dataclass
class Mic:
    x: float              # place in front of the baffle, m, in the cabinet's frame (see Cabinet)
    y: float
    distance: float       # from the baffle, m
    angle: float          # close up, degrees off the miked cone's axis (cap 0, cap's edge ~15, cone
                          # ~30); None for a distant mic, which takes its angles from where it stands
    cardioid: bool = True
    bass_cut: float = 0.0     # Hz: the capsule's own roll-off that a far source would meet
    resonance: float = 45.0   # Hz: the diaphragm's low resonance, below which nothing is picked up
    echo: float = 0.0     # the share bounced between the mic's front and the baffle


@dataclass
class Room:
    size: tuple           # width, height, depth, m
    place: tuple          # the baffle's lower left corner: x from the left wall, z from the back wall
    walls: dict           # reflection factor per surface: floor, ceiling, left, right, back, front
    order: int = 0        # highest order of mirror images
    tail: tuple = None    # (energy dB against the direct sound, decay time s, start s, low-pass Hz)
    seed: int = 0


@dataclass
class Cabinet:
    name: str
    slug: str
    character: str
    speaker: Speaker
    cones: list           # (x, y) of each cone's centre, m, from the baffle's lower left corner
    mic: Mic
    room: Room
    notes: dict = field(default_factory=dict)


def speaker_sections(s):
    sections = [highpass(*s.low), peak(*s.low_mid)]
    sections += [peak(*m) for m in s.modes]
    sections += butterworth_lowpass(*s.top)
    return np.array(sections)


def speaker_response(s, x):
    """The cone's pressure on its axis for the drive x; an open back adds its inverted back wave,
    late by the way round the cabinet and robbed of its top."""
    y = sosfilt(speaker_sections(s), x)
    if s.open_back:
        gain, path, cutoff = s.open_back
        delay = round(path / SOUND_SPEED * RATE)
        back = np.zeros_like(y)
        back[delay:] = y[:len(y) - delay]
        y = y - gain * sosfilt(np.array(butterworth_lowpass(cutoff, 2)), back)
    return y


def beaming_cutoff(radius, angle):
    """Where a piston of this radius is down about 3 dB at this angle off its axis (ka sin = 1.6)."""
    s = math.sin(math.radians(min(angle, 90.0)))
    return 1.6 * SOUND_SPEED / (2.0 * math.pi * radius * s) if s > 1e-6 else None


def mirror_images(room, source, order):
    """Mirror images of a source in a box room: [(position, axis sign along z, reflection factor)].
    The source faces +z; a mirror in the back or front wall turns it round."""
    width, height, depth = room.size
    spans = ((width, "left", "right"), (height, "floor", "ceiling"), (depth, "back", "front"))
    per_axis = []
    for axis, (length, low_wall, high_wall) in enumerate(spans):
        options = []
        for n in range(-order, order + 1):
            for q in (0, 1):
                hits_low, hits_high = abs(n - q), abs(n)
                if hits_low + hits_high > order:
                    continue
                factor = room.walls.get(low_wall, 0.0) ** hits_low * room.walls.get(high_wall, 0.0) ** hits_high
                if factor == 0.0:
                    continue
                options.append(((1 - 2 * q) * source[axis] + 2 * n * length, hits_low + hits_high, q, factor))
        per_axis.append(options)
    images = []
    for ox in per_axis[0]:
        for oy in per_axis[1]:
            for oz in per_axis[2]:
                if ox[1] + oy[1] + oz[1] <= order:
                    images.append(((ox[0], oy[0], oz[0]), 1 - 2 * oz[2], ox[3] * oy[3] * oz[3]))
    return images


def arrivals(cab):
    """Every way the cones reach the mic: [(seconds, gain, low-pass Hz or None)], direct sound of
    the miked cone first at gain 1."""
    room, mic, spk = cab.room, cab.mic, cab.speaker
    bx, bz = room.place
    mic_pos = np.array([bx + mic.x, mic.y, bz + mic.distance])
    found = []
    for cone in cab.cones:
        source = (bx + cone[0], cone[1], bz)
        for position, facing, factor in mirror_images(room, source, max(room.order, 1)):
            path = mic_pos - np.array(position)
            r = float(math.sqrt(path[0] ** 2 + path[1] ** 2 + path[2] ** 2))
            # Off the cone's axis, and into the mic's pattern from the front (+z is away from the
            # baffle, so the mic faces -z).
            along = facing * path[2] / r
            off_axis = math.degrees(math.acos(max(-1.0, min(1.0, along))))
            if off_axis > 90.0:
                factor *= 0.5       # behind the baffle: a closed box lets out only its bass
            into_mic = path[2] / r
            pattern = (1.0 + into_mic) / 2.0 if mic.cardioid else 1.0
            # Spreading loss, capped near the cone: close up, the cone is no point source.
            gain = factor * pattern / math.sqrt(r * r + spk.radius ** 2)
            found.append([r, gain, off_axis])
    found.sort(key=lambda a: a[0])
    first_path, first_gain = found[0][0], found[0][1]
    result = []
    for i, (r, gain, off_axis) in enumerate(found):
        radius = spk.radius
        if i == 0 and mic.angle is not None:
            # The miked cone, close up: what beams is the small centre that still moves at the top.
            off_axis, radius = mic.angle, spk.cap_radius
        result.append(((r - first_path) / SOUND_SPEED, gain / first_gain, beaming_cutoff(radius, off_axis)))
    return result


def diffuse_tail(room):
    """The room's late sound for a distant mic: decaying noise from a fixed seed, dulled by the
    walls, fading in where the early reflections thin out."""
    level_db, decay, start, cutoff = room.tail
    rng = np.random.default_rng(room.seed)
    noise = rng.standard_normal(WORK_LENGTH)
    first = round(start * RATE)
    ramp = round(0.005 * RATE)
    envelope = np.zeros(WORK_LENGTH)
    for n in range(first, WORK_LENGTH):
        fade_in = 0.5 - 0.5 * math.cos(math.pi * min(1.0, (n - first) / ramp))
        envelope[n] = fade_in * math.exp(-6.91 * (n - first) / (decay * RATE))
    tail = sosfilt(np.array(butterworth_lowpass(cutoff, 2)), noise * envelope)
    # Its whole energy against the miked cone's direct sound (an impulse of 1 before the speaker).
    return tail * math.sqrt(10.0 ** (level_db / 10.0) / math.fsum(tail * tail))


def model_response(cab):
    """The cabinet's response before it is cut to length, scaled to 0 dB loudness."""
    drive = np.zeros(WORK_LENGTH)
    for seconds, gain, cutoff in arrivals(cab):
        # Whole-sample delays: 7 mm of path per sample, finer than the combs this makes.
        x = impulse(round(seconds * RATE), gain)
        if cutoff is not None and cutoff < 0.45 * RATE:
            x = sosfilt(np.array([lowpass(cutoff, 0.6)]), x)
        drive += x
    if cab.room.tail:
        drive += diffuse_tail(cab.room)
    h = speaker_response(cab.speaker, drive)
    mic = cab.mic
    h = sosfilt(np.array([highpass(mic.resonance, 0.7)]), h)
    if mic.cardioid and mic.bass_cut > 0.0:
        # The near-field rise 1 + 1/(2jkr) of a cardioid, r measured to the cone's acoustic centre.
        r = mic.distance + cab.speaker.radius
        h = sosfilt(np.array([shelf(SOUND_SPEED / (4.0 * math.pi * r), mic.bass_cut)]), h)
    if mic.echo:
        delay = round(2.0 * mic.distance / SOUND_SPEED * RATE)
        bounced = np.zeros_like(h)
        bounced[delay:] = h[:len(h) - delay]
        h = h + mic.echo * bounced
    return h


def cut_to_length(h):
    """The shortest length (in steps of 256, at most 4096) that leaves less than -60 dB of the
    energy behind, with a half-cosine fade over its last eighth."""
    energy = np.cumsum(h[::-1] ** 2)[::-1]        # energy from each sample to the end
    total = energy[0]
    length = LENGTH_STEP
    while length < MAX_LENGTH and energy[length] > total * 10.0 ** (TAIL_LIMIT_DB / 10.0):
        length += LENGTH_STEP
    out = h[:length].copy()
    fade = length // 8
    for i in range(fade):
        out[length - fade + i] *= 0.5 + 0.5 * math.cos(math.pi * (i + 1) / fade)
    return out


def cut_error(cab):
    """How far cutting and fading moved the band levels: the largest change over the bands, dB."""
    whole = model_response(cab)
    cut = cut_to_length(whole)
    return float(np.max(np.abs(band_levels(cut) - band_levels(whole))))


def build(cab):
    """The cabinet's samples as written: cut, faded and set to 0 dB loudness, 32-bit float."""
    h = cut_to_length(model_response(cab))
    # The gain in whole micro-decibels: a last-digit difference in how another processor sums the
    # loudness cannot move a written sample.
    gain_db = round(-loudness(h, RATE), 6)
    return (h * 10.0 ** (gain_db / 20.0)).astype(np.float32)


# --- The built-in cabinets ---------------------------------------------------------------------

NO_ROOM = dict(floor=0.6)     # a close mic on a stage: only the floor's bounce


def floor_only(place=(1.0, 0.3)):
    return Room(size=(3.0, 3.0, 3.0), place=place, walls=NO_ROOM, order=1)


FOUR_BY_TWELVE = [(0.2, 0.2), (0.52, 0.2), (0.2, 0.54), (0.52, 0.54)]
TWO_BY_TWELVE = [(0.17, 0.25), (0.53, 0.25)]

# Shared by a close and a distant or off-axis mic, so those pairs differ by the mic alone.
VINTAGE_TWELVES = Speaker(
    low=(90.0, 1.15), low_mid=(480.0, -3.5, 1.1),
    modes=[(1200.0, -3.0, 3.0), (1900.0, 4.5, 2.5), (2600.0, -1.5, 5.0), (3500.0, 4.0, 3.0), (4300.0, -3.0, 4.0)],
    top=(5000.0, 6), radius=0.12)
CLOSED_TWELVES = Speaker(
    low=(100.0, 1.1), low_mid=(420.0, -3.0, 1.2),
    modes=[(800.0, 1.5, 2.0), (1300.0, -2.5, 3.0), (2100.0, 4.0, 2.5), (2700.0, -1.5, 5.0), (3300.0, 3.5, 3.0),
           (4300.0, -3.0, 4.0)],
    top=(5500.0, 4), radius=0.12)

CABINETS = [
    Cabinet(
        "HEARTH 1x12", "hearth-1x12",
        "Open-back 1x12 combo: loose, airy lows and a chiming, open top.",
        Speaker(low=(110.0, 1.0), low_mid=(450.0, -1.5, 1.2),
                modes=[(1000.0, -2.0, 3.0), (1500.0, 2.0, 3.0), (2400.0, 4.5, 2.5), (3200.0, -2.5, 4.0),
                       (4000.0, 4.0, 3.0), (5200.0, 2.0, 4.0)],
                top=(6000.0, 4), radius=0.12, open_back=(0.25, 0.5, 600.0)),
        cones=[(0.28, 0.45)],
        mic=Mic(x=0.28, y=0.45, distance=0.03, angle=8.0, bass_cut=120.0, echo=0.18),
        room=floor_only()),
    Cabinet(
        "TIMBER 2x12", "timber-2x12",
        "Closed 2x12: firm, punchy lows and a forward upper-mid bite.",
        CLOSED_TWELVES, cones=TWO_BY_TWELVE,
        mic=Mic(x=0.17, y=0.25, distance=0.025, angle=5.0, bass_cut=110.0, echo=0.2),
        room=floor_only()),
    Cabinet(
        "BASTION 4x12", "bastion-4x12",
        "Closed 4x12, vintage-style cones: deep thump, woody low-mids, a creamy 2 kHz bark.",
        VINTAGE_TWELVES, cones=FOUR_BY_TWELVE,
        mic=Mic(x=0.52, y=0.54, distance=0.025, angle=12.0, bass_cut=120.0, echo=0.2),
        room=floor_only()),
    Cabinet(
        "SPARROW 2x10", "sparrow-2x10",
        "Bright 2x10: quick, light lows and glassy sparkle reaching past 6 kHz.",
        Speaker(low=(125.0, 1.0), low_mid=(350.0, -2.5, 1.0),
                modes=[(1200.0, -2.0, 2.5), (2800.0, 3.0, 2.0), (3600.0, -2.0, 5.0), (4500.0, 5.0, 2.5),
                       (6200.0, 4.0, 3.5)],
                top=(7200.0, 4), radius=0.1),
        cones=[(0.17, 0.35), (0.48, 0.35)],
        mic=Mic(x=0.17, y=0.35, distance=0.02, angle=0.0, bass_cut=150.0, echo=0.22),
        room=floor_only()),
    Cabinet(
        "BARROW 1x15", "barrow-1x15",
        "Dark 1x15: big, round low end and a soft top that rolls off early.",
        Speaker(low=(65.0, 1.15), low_mid=(300.0, -2.0, 1.0),
                modes=[(900.0, 2.0, 2.0), (1500.0, 3.0, 2.5), (2100.0, -3.0, 3.0), (2800.0, 2.0, 3.5)],
                top=(3600.0, 4), radius=0.16),
        cones=[(0.3, 0.35)],
        mic=Mic(x=0.3, y=0.35, distance=0.04, angle=15.0, bass_cut=90.0, echo=0.15),
        room=floor_only()),
    Cabinet(
        "GANTRY 4x12", "gantry-4x12",
        "Modern closed 4x12: tight lows, lean low-mids, presence at 3 kHz and no fizz above 5 kHz.",
        Speaker(low=(110.0, 0.9), low_mid=(550.0, -5.0, 0.9),
                modes=[(1400.0, -1.5, 3.0), (2400.0, 2.0, 3.0), (3000.0, 6.0, 2.5), (3700.0, -1.0, 5.0),
                       (4300.0, 2.0, 4.0)],
                top=(5200.0, 8), radius=0.12),
        cones=FOUR_BY_TWELVE,
        mic=Mic(x=0.52, y=0.54, distance=0.025, angle=6.0, bass_cut=140.0, echo=0.2),
        room=floor_only()),
    Cabinet(
        "LOFT 2x12 ROOM", "loft-2x12-room",
        "The closed 2x12 heard from 1.8 m in a wooden room: wide and airy, with the floor and walls.",
        CLOSED_TWELVES, cones=TWO_BY_TWELVE,
        mic=Mic(x=0.17, y=0.6, distance=1.8, angle=None, cardioid=False),
        room=Room(size=(5.2, 2.7, 6.5), place=(2.1, 0.6),
                  walls=dict(floor=0.75, ceiling=0.6, left=0.65, right=0.65, back=0.6, front=0.55),
                  order=3, tail=(-4.0, 0.45, 0.018, 3500.0), seed=7)),
    Cabinet(
        "VELVET 4x12", "velvet-4x12",
        "The vintage 4x12 miked at the cone's edge, 45 degrees off its axis: mellow, smooth, no spit.",
        VINTAGE_TWELVES, cones=FOUR_BY_TWELVE,
        mic=Mic(x=0.6, y=0.54, distance=0.05, angle=45.0, bass_cut=120.0, echo=0.12),
        room=floor_only()),
]


# --- Files -------------------------------------------------------------------------------------

def file_name(index, cab):
    return f"{index + 1:02d}-{cab.slug}.wav"


def check_names(cabinets):
    faults = []
    names = [c.name for c in cabinets]
    for name in names:
        if not (0 < len(name) <= NAME_LIMIT) or not all(32 <= ord(ch) < 127 for ch in name):
            faults.append(f"name {name!r}: 1 to {NAME_LIMIT} printable ASCII characters")
        if names.count(name) > 1:
            faults.append(f"name {name!r} is used twice")
    return sorted(set(faults))


def write_set(folder, cabinets, responses):
    folder.mkdir(parents=True, exist_ok=True)
    names = {file_name(i, cab) for i, cab in enumerate(cabinets)}
    for old in folder.glob("[0-9][0-9]-*.wav"):
        if old.name not in names:
            old.unlink()      # a renamed or dropped cabinet
    listing = []
    for i, (cab, h) in enumerate(zip(cabinets, responses)):
        wavfile.write(folder / file_name(i, cab), RATE, h)
        listing.append({"name": cab.name, "character": cab.character, "file": file_name(i, cab)})
    (folder / "cabinets.json").write_text(json.dumps(listing, indent=2) + "\n", encoding="ascii")


def read_wav(path):
    rate, data = wavfile.read(path)
    if rate != RATE or data.dtype != np.float32 or data.ndim != 1:
        raise ValueError(f"{path.name}: not {RATE} Hz mono 32-bit float")
    return data


def measure(cabinets, responses, out=None):
    """Prints lengths, loudness and the distance table; returns the faults found."""
    out = out or sys.stdout
    faults = check_names(cabinets)
    levels = [band_levels(h.astype(np.float64)) for h in responses]
    print("cabinet          samples  ms     loudness dB  peak at", file=out)
    for cab, h in zip(cabinets, responses):
        level = loudness(h, RATE)
        print(f"{cab.name:<16} {len(h):>7}  {len(h) * 1000 / RATE:5.1f}  {level:+11.4f}  "
              f"{int(np.argmax(np.abs(h)))}", file=out)
        if abs(level) > LOUDNESS_TOLERANCE_DB:
            faults.append(f"{cab.name}: loudness {level:+.4f} dB, not 0 within {LOUDNESS_TOLERANCE_DB} dB")
        if len(h) > MAX_LENGTH:
            faults.append(f"{cab.name}: {len(h)} samples, more than {MAX_LENGTH}")
        if np.argmax(np.abs(h)) >= ONSET_LIMIT:
            faults.append(f"{cab.name}: peak at sample {np.argmax(np.abs(h))}: a delay before the direct sound")
    print("\nPairwise distance, dB (RMS over 1/3-octave bands 80 Hz - 8 kHz):\n", file=out)
    short = [c.name.split()[0] for c in cabinets]
    print("| | " + " | ".join(short) + " |", file=out)
    print("|---" * (len(cabinets) + 1) + "|", file=out)
    for i, a in enumerate(cabinets):
        row = []
        for j, b in enumerate(cabinets):
            if i == j:
                row.append("")
                continue
            d = distance(levels[i], levels[j])
            row.append(f"{d:.1f}")
            if i < j and d < DISTINCT_LIMIT_DB:
                faults.append(f"{a.name} and {b.name} differ by {d:.2f} dB, less than {DISTINCT_LIMIT_DB} dB")
        print(f"| {short[i]} | " + " | ".join(row) + " |", file=out)
    return faults


def compare(built, committed):
    """Files that differ between a fresh build and the committed folder, byte for byte."""
    faults = []
    made = {p.name for p in built.iterdir()}
    kept = {p.name for p in committed.iterdir()} if committed.is_dir() else set()
    for name in sorted(made - kept):
        faults.append(f"{committed / name}: missing")
    for name in sorted(kept - made):
        faults.append(f"{committed / name}: not made by the script")
    for name in sorted(made & kept):
        if (built / name).read_bytes() != (committed / name).read_bytes():
            faults.append(f"{committed / name}: differs from what the script makes")
    return faults


def plot(cabinets, responses, folder):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    folder.mkdir(parents=True, exist_ok=True)
    size = 1 << 16
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)[1:]
    powers = [np.abs(np.fft.rfft(h.astype(np.float64), size))[1:] ** 2 for h in responses]
    curves = [10 * np.log10(p + 1e-24) for p in powers]
    # Sixth-octave power averages, as an ear (and a reader) takes a response in.
    grid = np.geomspace(20, 20000, 600)
    low = np.searchsorted(freqs, grid * 2 ** (-1 / 12))
    high = np.maximum(np.searchsorted(freqs, grid * 2 ** (1 / 12)), low + 1)
    smooth = []
    for p in powers:
        sums = np.concatenate(([0.0], np.cumsum(p)))
        smooth.append(10 * np.log10((sums[high] - sums[low]) / (high - low) + 1e-24))

    def frame(ax):
        ax.set_xscale("log")
        ax.set_xlim(20, 20000)
        ax.set_ylim(-50, 15)
        ax.set_xticks([20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000])
        ax.set_xticklabels(["20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"])
        ax.set_xlabel("frequency (Hz)")
        ax.set_ylabel("level (dB)")
        ax.grid(True, which="both", alpha=0.3)

    fig, ax = plt.subplots(figsize=(10, 5.5))
    for cab, curve in zip(cabinets, smooth):
        ax.plot(grid, curve, linewidth=1.3, label=cab.name)
    frame(ax)
    ax.set_title("Built-in cabinets (each at 0 dB loudness, 1/6-octave smoothed)")
    ax.legend(loc="lower left", fontsize=8, ncol=2)
    fig.tight_layout()
    fig.savefig(folder / "all.png", dpi=90, metadata={"Software": None})
    plt.close(fig)

    for i, (cab, h, curve, even) in enumerate(zip(cabinets, responses, curves, smooth)):
        fig, (top, bottom) = plt.subplots(2, 1, figsize=(9, 6), gridspec_kw={"height_ratios": [3, 2]})
        top.plot(freqs, curve, color="tab:orange", linewidth=0.7, alpha=0.6, label="as is")
        top.plot(grid, even, color="black", linewidth=1.3, label="1/6-octave smoothed")
        top.legend(loc="lower left", fontsize=8)
        frame(top)
        top.set_title(f"{cab.name}: magnitude response")
        t = np.arange(len(h)) * 1000.0 / RATE
        bottom.plot(t, h, color="tab:blue", linewidth=0.8)
        bottom.set_xlim(0, t[-1])
        bottom.set_xlabel("time (ms)")
        bottom.set_ylabel("sample")
        bottom.set_title(f"impulse response, {len(h)} samples")
        bottom.grid(True, alpha=0.3)
        fig.tight_layout()
        fig.savefig(folder / f"{file_name(i, cab)[:-4]}.png", dpi=90, metadata={"Software": None})
        plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="build into a temporary folder and compare with the committed files")
    parser.add_argument("--resources", type=Path, default=RESOURCES, help="the cabinets' folder")
    parser.add_argument("--plots", type=Path, default=PLOTS, help="where the plots go (not with --check)")
    args = parser.parse_args(argv)

    responses = [build(cab) for cab in CABINETS]
    faults = measure(CABINETS, responses)
    if args.check:
        with tempfile.TemporaryDirectory() as tmp:
            write_set(Path(tmp), CABINETS, responses)
            faults += compare(Path(tmp), args.resources)
        if not faults:
            # The committed files themselves, as the plug-in will read them.
            kept = [read_wav(args.resources / file_name(i, c)) for i, c in enumerate(CABINETS)]
            faults += measure(CABINETS, kept, out=io.StringIO())
    if faults:
        for fault in faults:
            print(f"make_cabinets: {fault}", file=sys.stderr)
        return 1
    if not args.check:
        write_set(args.resources, CABINETS, responses)
        plot(CABINETS, responses, args.plots)
        print("\nlargest band-level change from the cut: " +
              ", ".join(f"{c.name} {cut_error(c):.2f} dB" for c in CABINETS))
        print(f"\nwrote {len(CABINETS)} cabinets to {args.resources} and plots to {args.plots}")
    else:
        print("\nthe committed cabinets match what the script makes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
