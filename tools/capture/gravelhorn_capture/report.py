"""The grade and the picture that come with a capture."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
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
    ax = axes[1, 1]
    if result.history:
        times, esrs = zip(*result.history)
        ax.semilogy(np.array(times) / 60, esrs, marker=".")
    ax.set(title=f"Best validation ESR during training (test ESR {test_esr:.4f})", xlabel="minutes", ylabel="ESR")
    ax.grid(True, which="both", alpha=0.3)
    fig.tight_layout()
    try:
        fig.savefig(path, dpi=90, format="png")
    finally:
        plt.close(fig)
