"""Reads a reference signal and the recording of it through the player's gear,
checks that they belong together and lines them up.

Every problem raises CaptureError with one line that says what is wrong and
what to do about it; nothing is trained from a pair that fails a check.
"""

import os

import numpy as np
import soundfile
from scipy import signal

from . import reference
from .files import CaptureError  # noqa: F401 (raised here, and imported from here by others)

MAX_LATENCY_SECONDS = 1.0
# Start and end clicks may differ by this much before the pair counts as drifted.
DRIFT_TOLERANCE = 2
# Where a click's answer begins (see _clicks_latency): its main lobe starts
# above MAIN_LOBE of its peak; the onset is walked back from there through the
# samples that still rise towards it (ONSET_RISE, ONSET_FLOOR).
MAIN_LOBE = 0.35
ONSET_RISE = 0.1
ONSET_FLOOR = 0.02
FULL_SCALE = 0.999
CLIP_RUN = 3
SILENT_PEAK_DB = -50.0
DC_LIMIT = 0.02
DROPOUT_RUN_SECONDS = 0.001


def db(v):
    return 20 * np.log10(max(float(v), 1e-12))


def read_wav(path, what):
    if not os.path.exists(path):
        raise CaptureError(f"the {what} {path} does not exist")
    if os.path.isdir(path):
        raise CaptureError(f"the {what} {path} is a folder, not a sound file")
    if not os.access(path, os.R_OK):
        raise CaptureError(f"the {what} {path} cannot be read: no permission")
    try:
        data, rate = soundfile.read(path, dtype="float64", always_2d=True)
    except (OSError, RuntimeError) as e:  # RuntimeError: libsndfile's errors
        raise CaptureError(f"the {what} {path} cannot be read as a sound file ({e})") from None
    if data.shape[0] == 0:
        raise CaptureError(f"the {what} {path} holds no audio")
    if not np.isfinite(data).all():
        raise CaptureError(f"the {what} {path} holds samples that are not numbers (NaN or infinity)")
    return data, int(rate)


def _matches(x, layout):
    """x has the layout's length, digital silence where it has silence, and the clicks in their places."""
    if len(x) != layout.length:
        return False
    for name in ("lead-in", "noise floor"):
        begin, end = layout.span(name)
        if np.max(np.abs(x[begin:end])) > 1e-6:
            return False
    c = reference.click(layout.rate)
    for section in ("start clicks", "end clicks"):
        for s in layout.click_starts(section):
            if np.max(np.abs(x[s : s + len(c)] - c)) > 2e-3:
                return False
    return True


def reference_layout(x, rate):
    """The layout of x when it is a current reference signal at `rate` (with or
    without a player's DI), else None."""
    if not reference.MIN_RATE <= rate <= reference.MAX_RATE:
        return None
    layout = reference.Layout.for_length(rate, len(x))
    return layout if layout is not None and _matches(x, layout) else None


def is_reference(x, rate):
    return reference_layout(x, rate) is not None


def older_version(x, rate):
    """The version of an earlier reference signal that x is, or None."""
    if not reference.MIN_RATE <= rate <= reference.MAX_RATE:
        return None
    for version, sections in reference.OLDER_SECTIONS.items():
        layout = reference.Layout.for_length(rate, len(x), sections)
        if layout is not None and _matches(x, layout):
            return version
    return None


def _older_message(what, version):
    return (f"{what} an older reference signal (version {version}; this gravelhorn-capture plays version "
            f"{reference.VERSION}): write the current one with 'gravelhorn-capture signal', record it through "
            "the pedal and train on that pair")


def pick_channel(data, channel, path):
    count = data.shape[1]
    if channel is None:
        if count > 2:
            raise CaptureError(f"the recording {path} has {count} channels; record in mono or stereo, "
                               "or choose one with --channel N")
        return data[:, 0]
    index = {"left": 0, "right": 1}.get(channel)
    if index is None:
        try:
            index = int(channel) - 1
        except ValueError:
            raise CaptureError(f"--channel takes left, right or a channel number, not '{channel}'") from None
    if not 0 <= index < count:
        raise CaptureError(f"the recording {path} has {count} channel(s); there is no channel {channel}")
    return data[:, index]


class Pair:
    """A checked pair: x the reference, y the recording moved earlier by the
    latency (later when the latency is negative: a chain that renders with
    linear-phase filters and hides their delay answers a click a sample or
    two before it) and cut to the reference's length, its DC offset removed."""

    def __init__(self, x, y, rate, latency, noise_floor_db, dc):
        self.x, self.y, self.rate = x, y, rate
        self.layout = reference.Layout.for_length(rate, len(x))
        self.latency = latency
        self.noise_floor_db = noise_floor_db
        self.dc = dc


def _too_short(y, needed, rate):
    return CaptureError(f"the recording is too short: {len(y) / rate:.1f} s, but the reference signal with its "
                        f"end clicks needs {needed / rate:.1f} s; record the whole signal to its last click")


def _clicks_latency(x, y, layout, section):
    """Latency (samples) from one group of clicks, or None when the recording
    shows no such clicks.

    The coarse lag comes from the cross-correlation of the click group. The
    three answers around it are averaged and turned back into the chain's
    impulse response at the click's level (the click is a one-pole decay, so
    one first-order step undoes it), so that an answer rising slowly through
    a dark pedal starts where its first sample is, not where it has grown
    enough to see. The response's main lobe starts at its first sample above
    MAIN_LOBE of the peak. The onset walks back from there while the sample
    before has the same sign, is well above the noise and ONSET_FLOOR of the
    peak, and is at least ONSET_RISE of the sample after it but no larger a
    part of it than that sample was of its own successor: the start of a
    causal answer steepens towards its first sample. The ripple that
    linear-phase filters (converters, oversampling) put before an onset
    alternates in sign or dies away slowly, so it is left out. The latency is
    the sample on which the answer begins; a whole-sample delay gives exactly
    that delay, and no margin is taken, so a capture plays in time.

    An answer that begins between two samples is aligned at the earlier one
    once that one carries a tenth of the next: the network learns the
    remaining fraction of a sample as part of the pedal. Below that it is
    aligned at the later one, and the network misses the little that came
    before."""
    rate = layout.rate
    begin, end = layout.span(section)
    max_lag = int(MAX_LATENCY_SECONDS * rate)
    ref = x[begin:end]
    rec = y[begin : end + max_lag]
    if len(rec) < len(ref) + 1:
        return None
    corr = signal.correlate(rec, ref, mode="valid", method="fft")
    lag = int(np.argmax(np.abs(corr)))
    click = reference.click(rate)
    decay = click[1] / click[0]
    nf_begin, nf_end = layout.span("noise floor")
    quiet = y[(nf_begin + nf_end) // 2 + lag : nf_end + lag]
    noise = np.sqrt(np.mean(quiet**2)) if len(quiet) else 0.0
    # the noise left in the averaged impulse response
    noise_h = (np.sqrt(np.mean((quiet[1:] - decay * quiet[:-1]) ** 2)) / click[0] / np.sqrt(reference.CLICKS)
               if len(quiet) > 1 else 0.0)
    before, after = int(0.001 * rate), int(0.002 * rate)
    answers, peaks = [], []
    for s in layout.click_starts(section):
        w = y[s + lag - before - 1 : s + lag + after]  # one sample more before, for the first difference
        if len(w) < before + after + 1:
            return None
        peak = float(np.max(np.abs(w)))
        if peak <= 10 * noise:
            return None
        answers.append(w)
        peaks.append(peak)
    if max(peaks) > 2 * min(peaks):  # the same click must come back the same
        return None
    r = np.mean(answers, axis=0)
    h = (r[1:] - decay * r[:-1]) / click[0]  # h[k] is the answer at sample s + lag - before + k
    top = float(np.max(np.abs(h)))
    n = int(np.argmax(np.abs(h) >= MAIN_LOBE * top))
    sign = np.sign(h[n])
    floor = max(ONSET_FLOOR * top, 3 * noise_h)
    ratio = 1.0
    while n > 0 and sign * h[n - 1] >= floor:
        step = sign * h[n - 1] / (sign * h[n])
        if not ONSET_RISE <= step <= ratio:
            break
        n, ratio = n - 1, step
    return lag - before + n


def _refuse_older_recording(x, y, layout, latency=None):
    """Refuses a recording that holds an earlier reference's end clicks where
    that reference had them. The start is the same in every version, so the
    start clicks alone do not tell."""
    if latency is None:
        latency = _clicks_latency(x, y, layout, "start clicks")
        if latency is None:
            return
    for version, sections in reference.OLDER_SECTIONS.items():
        # the same DI in an older layout
        old = reference.Layout(layout.rate, layout.di, sections)
        found = _clicks_latency(reference.clicks_only(old), y, old, "end clicks")
        if found is not None and abs(found - latency) <= DRIFT_TOLERANCE:
            raise CaptureError(_older_message("the recording is of", version))


def _moved(y, latency, length):
    """y moved earlier by `latency` samples (later, after silence, when it is
    negative), cut or padded with silence to `length`."""
    y = y[latency:] if latency >= 0 else np.concatenate([np.zeros(-latency), y])
    return np.concatenate([y[:length], np.zeros(max(0, length - len(y)))])


def check_pair(reference_path, recording_path, channel=None):
    """Reads and checks both files; returns a Pair or raises CaptureError."""
    ref_data, ref_rate = read_wav(reference_path, "reference")
    rec_data, rec_rate = read_wav(recording_path, "recording")
    if rec_rate != ref_rate:
        raise CaptureError(f"the recording is at {rec_rate} Hz but the reference at {ref_rate} Hz; record at "
                           f"the reference's rate (or write a reference at {rec_rate} Hz with --rate)")
    rate = ref_rate
    layout = reference_layout(ref_data[:, 0], rate) if ref_data.shape[1] == 1 else None
    if layout is None:
        if rec_data.shape[1] == 1 and is_reference(rec_data[:, 0], rate):
            raise CaptureError("the two files are swapped: give the reference signal first, then the recording")
        version = older_version(ref_data[:, 0], rate) if ref_data.shape[1] == 1 else None
        if version is not None:
            raise CaptureError(_older_message(f"{reference_path} is", version))
        raise CaptureError(f"{reference_path} is not a reference signal written by 'gravelhorn-capture signal' "
                           "(its length, silences or clicks differ)")
    x = ref_data[:, 0]
    y = pick_channel(rec_data, channel, recording_path)
    needed = layout.span("end clicks")[1]
    if len(y) < needed:
        _refuse_older_recording(x, y, layout)
        raise _too_short(y, needed, rate)

    peak = float(np.max(np.abs(y)))
    if db(peak) < SILENT_PEAK_DB:
        raise CaptureError(f"the recording is silent (peak {db(peak):.0f} dBFS): check that the pedal is on and "
                           "that the interface records its output")
    # The first part of the recording holds the pedal's answer to the lead-in's
    # silence whatever the latency: its mean is the DC offset.
    dc = float(np.mean(y[: layout.span("lead-in")[1]]))
    if abs(dc) > DC_LIMIT:
        raise CaptureError(f"the recording has a DC offset of {dc:+.3f} ({db(abs(dc)):.0f} dBFS) while the "
                           "reference is silent: the interface input or the pedal leaks DC; fix it and record again")
    at_full_scale = np.abs(y) >= FULL_SCALE
    runs = np.convolve(at_full_scale, np.ones(CLIP_RUN), mode="valid") >= CLIP_RUN
    if runs.any():
        first = int(np.argmax(runs))
        raise CaptureError(f"the recording clips at full scale ({int(at_full_scale.sum())} samples, the first at "
                           f"{first / rate:.2f} s): turn the interface's input gain down and record again")

    y = y - dc
    latency = _clicks_latency(x, y, layout, "start clicks")
    if latency is None:
        raise CaptureError("no alignment clicks at the start of the recording: it must begin with the reference "
                           f"signal's clicks, at most {MAX_LATENCY_SECONDS:.0f} s late")
    end_latency = _clicks_latency(x, y, layout, "end clicks") if len(y) >= latency + needed else None
    if end_latency is None:
        _refuse_older_recording(x, y, layout, latency)
    if len(y) < latency + needed:
        raise _too_short(y, latency + needed, rate)
    if end_latency is None:
        raise CaptureError("no alignment clicks at the end of the recording: it stops early, or it is not a "
                           "recording of this reference signal")
    if abs(end_latency - latency) > DRIFT_TOLERANCE:
        # an older reference's end clicks, a fraction of a second away, may pass for drifted ones
        _refuse_older_recording(x, y, layout, latency)
        span = layout.click_starts("end clicks")[0] - layout.click_starts("start clicks")[0]
        ppm = (end_latency - latency) / span * 1e6
        raise CaptureError(f"the end clicks arrive {end_latency - latency} samples later than the start clicks "
                           f"({ppm:.0f} ppm): the recording's clock drifted from the reference's (play and record "
                           "through one interface at one rate), or it is a recording of another signal")

    y = _moved(y, latency, layout.length)
    nf_begin, nf_end = layout.span("noise floor")
    noise_floor = db(np.sqrt(np.mean(y[(nf_begin + nf_end) // 2 : nf_end] ** 2)))

    # Digital silence inside the played material is a dropout, never a pedal.
    begin, end = layout.span("sweeps")[0], layout.span("tones")[1]
    run = max(8, int(DROPOUT_RUN_SECONDS * rate))
    zero = (y[begin:end] == -dc) & (np.abs(x[begin:end]) > 1e-3)
    hits = np.convolve(zero, np.ones(run), mode="valid") >= run
    if hits.any():
        first = begin + int(np.argmax(hits))
        raise CaptureError(f"the recording drops out at {(first + latency) / rate:.2f} s (digital silence while "
                           "the reference plays): record again, with a larger audio buffer if it happens again")
    return Pair(x, y, rate, latency, noise_floor, dc)
