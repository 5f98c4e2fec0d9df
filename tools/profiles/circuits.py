"""Twenty reference drive circuits at 48 kHz, one per built-in profile.

Each circuit is a signal chain: input coupling, pre-emphasis, one or more
nonlinear stages and a tone stage, then a fixed output trim. Nonlinear stages
run at 4x the sample rate (polyphase up/down sampling) so that the reference
itself carries little aliasing, which the network could not reproduce.

Several stages are solved as circuits rather than static curves: a diode
clipper (series resistor into a capacitor shunted by a diode pair) is the
differential equation

    C dv/dt = (u - v) / R - Is_p (exp(v / nVt_p) - 1) + Is_n (exp(-v / nVt_n) - 1)

integrated per sample with backward Euler and Newton iterations. Signals are
in volts with 1.0 full scale; a DI at -12..-3 dBFS thus peaks at 0.25..0.7 V.

The network that learns these circuits sees ~6350 samples of the past with
three channels, so every circuit keeps its memory short (coupling filters and
capacitor time constants well below 100 ms, no envelope followers).
"""

import json
import os

import numpy as np
from scipy import signal

FS = 48000
OVERSAMPLE = 4

# --- linear building blocks --------------------------------------------------


def highpass1(x, fc, fs=FS):
    b, a = signal.butter(1, fc, "highpass", fs=fs)
    return signal.lfilter(b, a, x)


def lowpass1(x, fc, fs=FS):
    b, a = signal.butter(1, fc, "lowpass", fs=fs)
    return signal.lfilter(b, a, x)


def lowpass2(x, fc, fs=FS):
    b, a = signal.butter(2, fc, "lowpass", fs=fs)
    return signal.lfilter(b, a, x)


def biquad(x, kind, f0, q=0.707, gain_db=0.0, fs=FS):
    """Audio-EQ-cookbook biquads: 'peak', 'lowshelf', 'highshelf', 'bandpass'."""
    A = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * f0 / fs
    alpha = np.sin(w0) / (2 * q)
    c = np.cos(w0)
    if kind == "peak":
        b = [1 + alpha * A, -2 * c, 1 - alpha * A]
        a = [1 + alpha / A, -2 * c, 1 - alpha / A]
    elif kind == "lowshelf":
        s = 2 * np.sqrt(A) * alpha
        b = [A * ((A + 1) - (A - 1) * c + s), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - s)]
        a = [(A + 1) + (A - 1) * c + s, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - s]
    elif kind == "highshelf":
        s = 2 * np.sqrt(A) * alpha
        b = [A * ((A + 1) + (A - 1) * c + s), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - s)]
        a = [(A + 1) - (A - 1) * c + s, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - s]
    elif kind == "bandpass":  # 0 dB peak gain
        b = [alpha, 0.0, -alpha]
        a = [1 + alpha, -2 * c, 1 - alpha]
    else:
        raise ValueError(kind)
    return signal.lfilter(np.array(b) / a[0], np.array(a) / a[0], x)


# --- nonlinear building blocks -----------------------------------------------


def oversampled(fn, x):
    up = signal.resample_poly(x, OVERSAMPLE, 1)
    return signal.resample_poly(fn(up), 1, OVERSAMPLE)


def diode_clipper(u, R, C, Is_p=2.52e-9, nVt_p=1.752 * 0.02585, Is_n=None, nVt_n=None, fs=FS * OVERSAMPLE):
    """Capacitor voltage of the RC diode clipper driven by u (already oversampled).

    The long signal is cut into chunks that are integrated side by side (one
    numpy operation per time step covers all chunks); each chunk starts with a
    run-in over the preceding input that is many RC time constants long, so
    the seams cannot be told apart from one long integration.
    """
    Is_n = Is_p if Is_n is None else Is_n
    nVt_n = nVt_p if nVt_n is None else nVt_n
    n = len(u)
    tau_samples = R * C * fs
    run_in = int(max(64, 40 * tau_samples))
    chunk = max(4096, run_in * 4)
    k = -(-n // chunk)
    padded = np.concatenate([np.zeros(run_in), u, np.zeros(k * chunk - n)])
    idx = np.arange(k)[:, None] * chunk + np.arange(chunk + run_in)[None, :]
    U = padded[idx]  # (k, run_in + chunk)
    out = np.empty_like(U)
    T = 1.0 / fs
    g_lin = 1.0 / T + 1.0 / (R * C)
    v = np.zeros(k)
    for t in range(U.shape[1]):
        ut = U[:, t]
        rhs = v / T + ut / (R * C)
        x = v
        for _ in range(4):
            ep = np.exp(np.minimum(x / nVt_p, 60.0))
            en = np.exp(np.minimum(-x / nVt_n, 60.0))
            g = g_lin * x + (Is_p * (ep - 1) - Is_n * (en - 1)) / C - rhs
            dg = g_lin + (Is_p / nVt_p * ep + Is_n / nVt_n * en) / C
            x = x - np.clip(g / dg, -0.1, 0.1)
        v = x
        out[:, t] = v
    return out[:, run_in:].reshape(-1)[:n]


SILICON = dict(Is_p=2.52e-9, nVt_p=1.752 * 0.02585)
GERMANIUM = dict(Is_p=2.0e-6, nVt_p=1.3 * 0.02585)
LED = dict(Is_p=1.0e-13, nVt_p=2.2 * 0.02585)


def diode_stage(x, R, C, **diodes):
    return oversampled(lambda u: diode_clipper(u, R, C, **diodes), x)


def asym_exp(u, k_pos, k_neg):
    """Transistor-like soft clip with different knees for each polarity."""
    return np.where(u >= 0, (1 - np.exp(-k_pos * u)) / k_pos, -(1 - np.exp(k_neg * u)) / k_neg)


def dead_zone(u, width):
    return np.sign(u) * np.maximum(np.abs(u) - width, 0.0)


def soft_knee_clip(u, limit, knee):
    """Linear up to limit - knee, then a smooth bend into a hard ceiling."""
    a = np.abs(u)
    lo = limit - knee
    bent = lo + knee * np.tanh((a - lo) / knee)
    return np.sign(u) * np.where(a < lo, a, bent)


# --- the twenty pedals -------------------------------------------------------


def axle(x):
    # Clean boost: a JFET buffer with plenty of headroom, +12 dB, slight
    # low-cut; the stage only compresses peaks far above DI level.
    x = highpass1(x, 35)
    x = oversampled(lambda u: np.tanh(4.0 * u / 2.2) * 2.2, x)
    return lowpass1(x, 14000)


def brisk(x):
    # Treble booster: 4.7 nF coupling (high-pass ~700 Hz) into a germanium
    # transistor stage that clips its positive swing earlier, then a low-pass.
    x = highpass1(x, 40) + 2.5 * highpass1(x, 700)
    x = oversampled(lambda u: asym_exp(5.0 * u, 1.4, 0.6), x)
    return lowpass1(x, 7500)


def burr(x):
    # Warm low-gain drive: bass shelf before a germanium-diode RC clipper,
    # rounded top end.
    x = highpass1(x, 30)
    x = biquad(x, "lowshelf", 200, gain_db=6)
    x = diode_stage(6.0 * x, R=4.7e3, C=15e-9, **GERMANIUM)
    return lowpass2(x, 4500)


def drub(x):
    # Transparent overdrive: the clean path is blended with a moderately
    # driven silicon-diode clipper; EQ stays flat.
    x = highpass1(x, 25)
    dirty = diode_stage(8.0 * highpass1(x, 200), R=2.2e3, C=4.7e-9, **SILICON)
    return lowpass1(1.2 * x + 0.8 * dirty, 9000)


def dune(x):
    # Mid-hump overdrive: a 720 Hz-centred emphasis feeds diodes in the
    # op-amp feedback loop (output = input + clipped gain), treble is tamed.
    x = highpass1(x, 30)
    boosted = biquad(highpass1(x, 720), "peak", 720, q=0.8, gain_db=6) * 14.0
    clipped = diode_stage(boosted, R=1.0e3, C=10e-9, **SILICON)
    y = x + clipped
    return lowpass1(lowpass1(y, 5000), 7000)


def elk(x):
    # Germanium-diode overdrive: soft, early-onset asymmetric clipping (one
    # germanium, one silicon diode) with a slight presence lift.
    x = highpass1(x, 40)
    x = diode_stage(10.0 * x, R=2.2e3, C=6.8e-9, Is_p=GERMANIUM["Is_p"], nVt_p=GERMANIUM["nVt_p"],
                    Is_n=SILICON["Is_p"], nVt_n=SILICON["nVt_p"])
    x = biquad(x, "peak", 2500, q=0.9, gain_db=3)
    return lowpass1(x, 8000)


def flux(x):
    # LED clipper: high forward voltage, so loud and open with a hard-ish
    # knee; bright tone.
    x = highpass1(x, 60)
    x = diode_stage(9.0 * x, R=1.0e3, C=3.3e-9, **LED)
    return lowpass1(biquad(x, "highshelf", 3000, gain_db=3), 11000)


def grub(x):
    # Asymmetric-diode distortion: two silicon diodes in series one way, one
    # the other way, after a gain of 30; even harmonics, dark tone.
    x = highpass1(x, 70)
    x = diode_stage(30.0 * x, R=2.2e3, C=10e-9, Is_p=SILICON["Is_p"], nVt_p=2 * SILICON["nVt_p"],
                    Is_n=SILICON["Is_p"], nVt_n=SILICON["nVt_p"])
    return lowpass2(x, 3200)


def howl(x):
    # MOSFET-style drive: a smooth square-law knee (tanh of an asymmetric
    # biased stage) with a fat low-mid bump.
    x = highpass1(x, 50)
    x = biquad(x, "peak", 350, q=0.7, gain_db=5)
    x = oversampled(lambda u: np.tanh(12.0 * u + 0.3) - np.tanh(0.3), x)
    return lowpass2(x, 5500)


def husk(x):
    # Tube-style preamp: asymmetric exponential grid curve, cathode-bypass
    # treble lift before, output-transformer band limit after.
    x = highpass1(x, 90)
    x = biquad(x, "highshelf", 1200, gain_db=5)
    x = oversampled(lambda u: asym_exp(9.0 * u, 2.5, 0.9), x)
    x = highpass1(x, 60)
    return lowpass2(x, 6000)


def knar(x):
    # Hard-clipping distortion: gain of 60 into silicon diodes to ground with
    # a small capacitor, so the clip is square-ish; tone control at 2.4 kHz.
    x = highpass1(x, 80)
    x = diode_stage(60.0 * x, R=1.0e3, C=1.0e-9, **SILICON)
    return lowpass1(lowpass1(x, 2400), 9000)


def moss(x):
    # Dark hard clipper: hard op-amp-style ceiling with a rounded corner,
    # presence cut and a low-mid shelf.
    x = highpass1(x, 45)
    x = oversampled(lambda u: soft_knee_clip(22.0 * u, 0.5, 0.12), x)
    x = biquad(x, "lowshelf", 250, gain_db=4)
    return lowpass2(x, 2000)


def quad(x):
    # Octave fuzz: a full-wave rectifier (octave up) mixed with the direct
    # signal before a soft clip; ringing upper harmonics.
    x = highpass1(x, 100)

    def stage(u):
        rect = np.abs(u) - 0.05
        return np.tanh(6.0 * (0.6 * u + 1.2 * rect))

    x = oversampled(stage, x)
    x = highpass1(x, 40)
    return lowpass2(x, 5000)


def rune(x):
    # Scooped two-stage distortion: two soft-clipping gain stages with a
    # coupling high-pass between them, a deep 600 Hz cut afterwards.
    x = highpass1(x, 60)
    x = oversampled(lambda u: np.tanh(8.0 * u), x)
    x = highpass1(x, 150)
    x = oversampled(lambda u: np.tanh(3.0 * u), x)
    x = biquad(x, "peak", 600, q=0.8, gain_db=-9)
    return lowpass2(x, 6000)


def snag(x):
    # Rail-clipping op-amp distortion: bright pre-emphasis and a hard ceiling;
    # raspy and forward.
    x = highpass1(x, 120)
    x = biquad(x, "highshelf", 1500, gain_db=8)
    x = oversampled(lambda u: soft_knee_clip(14.0 * u, 0.7, 0.05), x)
    return lowpass1(x, 6500)


def volt(x):
    # Cascaded two-transistor fuzz: each stage clips asymmetrically, the
    # second one harder; thick and compressed.
    x = highpass1(x, 50)
    x = oversampled(lambda u: asym_exp(10.0 * u, 3.0, 1.0), x)
    x = highpass1(x, 90)
    x = oversampled(lambda u: asym_exp(6.0 * u, 1.0, 3.5), x)
    return lowpass2(x, 3800)


def womp(x):
    # Three-stage sustaining fuzz: three soft stages with low-passes between
    # them, then a passive mid scoop; very smooth and compressed.
    x = highpass1(x, 40)
    x = oversampled(lambda u: np.tanh(6.0 * u), x)
    x = lowpass1(x, 4000)
    x = oversampled(lambda u: np.tanh(4.0 * u), x)
    x = lowpass1(x, 3000)
    x = oversampled(lambda u: np.tanh(2.0 * u), x)
    x = biquad(x, "peak", 900, q=0.6, gain_db=-7)
    return lowpass1(x, 5000)


def wren(x):
    # Treble fuzz: a treble-boosted germanium diode clipper into a bright
    # asymmetric fuzz stage; thin and cutting.
    x = highpass1(x, 300)
    x = diode_stage(25.0 * x, R=3.3e3, C=2.2e-9, **GERMANIUM)
    x = oversampled(lambda u: asym_exp(4.0 * u, 1.5, 0.5), x)
    return lowpass1(x, 9000)


def yawp(x):
    # Gated fuzz: a starved transistor stage cuts everything below its
    # threshold (a dead zone), so notes sputter out as they decay.
    x = highpass1(x, 60)
    x = oversampled(lambda u: np.tanh(5.0 * dead_zone(u, 0.035) / 0.2), x)
    return lowpass2(x, 4200)


def zing(x):
    # Asymmetric gated fuzz: only the positive swing is gated and clipped
    # hard, the negative swing passes a softer curve; bright and spitty.
    x = highpass1(x, 80)

    def stage(u):
        pos = soft_knee_clip(np.maximum(u - 0.02, 0.0) * 18.0, 0.8, 0.1)
        neg = np.tanh(np.minimum(u, 0.0) * 9.0) * 0.5
        return pos + neg

    x = oversampled(stage, x)
    x = highpass1(x, 30)
    return lowpass1(biquad(x, "highshelf", 2500, gain_db=4), 9000)


PEDALS = [
    ("AXLE", axle, "Clean boost: +12 dB of headroom-rich JFET gain with a gentle low-cut."),
    ("BRISK", brisk, "Treble booster: 700 Hz coupling into a germanium stage that rounds its top."),
    ("BURR", burr, "Warm low-gain drive: bass shelf into a soft germanium-diode RC clipper."),
    ("DRUB", drub, "Transparent overdrive: clean signal blended with a silicon-diode clipper."),
    ("DUNE", dune, "Mid-hump overdrive: 720 Hz emphasis, diodes in the feedback path, tamed treble."),
    ("ELK", elk, "Germanium/silicon diode pair: early, soft, asymmetric clipping with presence."),
    ("FLUX", flux, "LED clipper: high headroom, hard knee, open and bright."),
    ("GRUB", grub, "Asymmetric-diode distortion: 2:1 silicon diodes after x30 gain, dark."),
    ("HOWL", howl, "MOSFET-style drive: biased smooth knee with a fat low-mid bump."),
    ("HUSK", husk, "Tube-style preamp: asymmetric grid curve, bright input, transformer roll-off."),
    ("KNAR", knar, "Hard-clipping distortion: x60 into silicon diodes to ground, tone at 2.4 kHz."),
    ("MOSS", moss, "Dark hard clipper: rounded rail ceiling, low-mid shelf, presence cut."),
    ("QUAD", quad, "Octave fuzz: full-wave rectified octave-up mixed into a soft clip."),
    ("RUNE", rune, "Scooped two-stage distortion: cascaded soft stages and a deep 600 Hz cut."),
    ("SNAG", snag, "Rail-clipping op-amp distortion: bright pre-emphasis and a hard ceiling."),
    ("VOLT", volt, "Cascaded two-transistor fuzz: opposite asymmetries, thick and compressed."),
    ("WOMP", womp, "Three-stage sustaining fuzz: smooth, compressed, scooped mids."),
    ("WREN", wren, "Treble fuzz: treble-boosted germanium clipper into a bright fuzz stage."),
    ("YAWP", yawp, "Gated fuzz: a starved stage with a dead zone, notes sputter as they decay."),
    ("ZING", zing, "Asymmetric gated fuzz: gated hard positive swing, soft negative swing."),
]

NAMES = [p[0] for p in PEDALS]
DESCRIPTIONS = {p[0]: p[2] for p in PEDALS}
# Output trims bring each circuit to a common loudness (-18 dBFS RMS) on the
# fixed reference phrase (dataset.reference_signal). They are computed once by
# calibrate_trims() and frozen in trims.json, so a circuit is a fixed function
# of its input.
TARGET_RMS_DB = -18.0
TRIMS_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "trims.json")
OUTPUT_TRIMS_DB = {}
if os.path.exists(TRIMS_PATH):
    with open(TRIMS_PATH) as f:
        OUTPUT_TRIMS_DB = json.load(f)


def calibrate_trims(reference):
    trims = {}
    for name, fn, _ in PEDALS:
        y = fn(np.asarray(reference, dtype=np.float64))
        rms_db = 10 * np.log10(np.mean(y**2))
        trims[name] = round(TARGET_RMS_DB - rms_db, 3)
    with open(TRIMS_PATH, "w") as f:
        json.dump(trims, f, indent=1)
        f.write("\n")
    OUTPUT_TRIMS_DB.update(trims)


def run(name, x, trim=True):
    fn = dict((p[0], p[1]) for p in PEDALS)[name]
    y = fn(np.asarray(x, dtype=np.float64))
    if trim:
        y = y * 10 ** (OUTPUT_TRIMS_DB[name] / 20)
    return y
