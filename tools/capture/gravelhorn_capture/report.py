"""The grade and the picture that come with a capture."""

import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib import ticker  # noqa: E402
import numpy as np  # noqa: E402

from . import reference  # noqa: E402

# (upper ESR limit, grade, what it means to the ear)
GRADES = [
    (0.01, "excellent", "hard to tell from the pedal, even side by side"),
    (0.03, "very good", "small differences, heard only in a careful side-by-side comparison"),
    (0.1, "good", "the pedal's character, with differences you can hear side by side"),
    (0.3, "fair", "recognisable but clearly different; try --minutes 20 or --size large"),
    (float("inf"), "poor", "not a usable capture; check the recording's levels and that nothing follows the pedal"),
]


def grade(esr):
    """(grade, explanation) for a test ESR."""
    for limit, name, meaning in GRADES:
        if esr <= limit:
            return name, meaning
    raise ValueError(esr)


def _spectrum_db(y, rate):
    w = np.hanning(len(y))
    s = np.abs(np.fft.rfft(y * w)) / (np.sum(w) / 2)
    return np.fft.rfftfreq(len(y), 1 / rate), 20 * np.log10(np.maximum(s, 1e-9))


def _pluck_window(x, begin, end, rate):
    """A window of the test part that starts just before a loud attack."""
    env = np.abs(x[begin:end])
    attack = int(np.argmax(env > 0.5 * env.max()))
    start = begin + max(0, attack - int(0.01 * rate))
    return start, min(end, start + int(0.03 * rate))


def write_png(path, pair, model_out, result, test_esr):
    """Draws the report to `path` (the caller writes it in place).
    model_out: the network's output over the whole reference (aligned with pair.y)."""
    rate = pair.rate
    fig, axes = plt.subplots(2, 2, figsize=(11, 7.5))
    b, e = _pluck_window(pair.x, *pair.layout.span("test"), rate)
    t = (np.arange(b, e) - b) / rate * 1000
    ax = axes[0, 0]
    ax.plot(t, pair.y[b:e], label="recording", lw=1.4)
    ax.plot(t, model_out[b:e], label="model", lw=1.0, ls="--")
    ax.set(title="A plucked note from the test part", xlabel="ms", ylabel="amplitude")
    ax.legend(loc="upper right")
    for ax, (tb, te), level in zip((axes[0, 1], axes[1, 0]), pair.layout.tone_spans(), reference.TONE_LEVELS_DB):
        f, rec = _spectrum_db(pair.y[tb:te], rate)
        _, mod = _spectrum_db(model_out[tb:te], rate)
        ax.semilogx(f[1:], rec[1:], label="recording", lw=1.2)
        ax.semilogx(f[1:], mod[1:], label="model", lw=0.9, ls="--")
        ax.set(title=f"Spectrum, {reference.TONE_HZ:.0f} Hz sine at {level:.0f} dBFS", xlabel="Hz", ylabel="dBFS",
               xlim=(20, rate / 2), ylim=(-140, 10))
        ax.legend(loc="lower left")
    esr_axis(axes[1, 1], result.history, test_esr)
    fig.tight_layout()
    try:
        fig.savefig(path, dpi=90, format="png")
    finally:
        plt.close(fig)


def _esr_text(v):
    return f"{v:.3g}"


def esr_ticks(low, high):
    """Tick values for a logarithmic ESR axis from low to high: the decades,
    else 1-2-5 steps, else 1-2-3-5-7, else every step of the decade,
    whichever first gives three ticks (two on the narrowest axis drawn)."""
    decades = range(math.floor(math.log10(low)), math.ceil(math.log10(high)) + 1)
    for steps in ((1,), (1, 2, 5), (1, 2, 3, 5, 7), range(1, 10)):
        ticks = [m * 10.0**d for d in decades for m in steps if low <= m * 10.0**d <= high]
        if len(ticks) >= 3:
            break
    return ticks


def esr_axis(ax, history, test_esr):
    """The best validation ESR over training, on a logarithmic axis with
    plainly written ticks, and the final validation and test ESR labelled."""
    ax.set(title="ESR during training", ylabel="ESR (logarithmic)")
    ax.grid(True, which="major", alpha=0.4)
    if not history:
        ax.text(0.5, 0.5, "no validation during training", ha="center", va="center", transform=ax.transAxes)
        return
    times, esrs = (np.array(v, dtype=float) for v in zip(*history))
    unit, scale = ("seconds", 1.0) if times[-1] < 120 else ("minutes", 60.0)
    times = times / scale
    ax.semilogy(times, esrs, marker=".", label="best validation ESR so far")
    ax.semilogy([times[-1]], [test_esr], marker="D", ls="none", color="C3", label="test ESR (held-out part)")
    values = np.concatenate([esrs, [test_esr]])
    values = values[values > 0]
    low, high = values.min() / 1.3, values.max() * 1.3
    if high / low < 3:  # a narrow range still shows two ticks or more
        widen = math.sqrt(3 / (high / low))
        low, high = low / widen, high * widen
    ax.set_ylim(low, high)
    ax.set_xlim(min(0.0, times[0]), times[-1] * 1.4 + 1e-9)  # room for the labels
    ax.yaxis.set_major_locator(ticker.FixedLocator(esr_ticks(low, high)))
    ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: f"{v:g}"))
    ax.yaxis.set_minor_formatter(ticker.NullFormatter())
    ax.set_xlabel(unit)
    # the final values beside their points (the validation one above the test one when it is higher)
    above = esrs[-1] >= test_esr
    for value, text, color, up in ((esrs[-1], "validation", "C0", above), (test_esr, "test", "C3", not above)):
        ax.annotate(f"{text} {_esr_text(value)}", (times[-1], value), xytext=(6, 5 if up else -5),
                    textcoords="offset points", va="bottom" if up else "top", color=color, fontsize=9)
    ax.legend(loc="upper right", fontsize=9)
