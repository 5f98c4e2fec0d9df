"""Writes docs/profiles.md and its pictures (docs/profiles/<NAME>.png) for the
shipped profiles in resources/, with the acceptance checks of check.py.

    python3 make_docs.py [training-time note]
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import torch  # noqa: E402
from scipy import signal  # noqa: E402

import check  # noqa: E402
import circuits  # noqa: E402
from shared import dataset, training  # noqa: E402

ROOT = check.ROOT
PICS = os.path.join(ROOT, "docs", "profiles")
FS = dataset.FS


def db(v):
    return 20 * np.log10(np.maximum(np.abs(v), 1e-9))


def figures(net):
    os.makedirs(PICS, exist_ok=True)
    names = circuits.NAMES
    # harmonic spectra: a 500 Hz sine at two drive levels
    sines = {lvl: check.sine(lvl, 500.0, 1.0) for lvl in (-24.0, -6.0)}
    spectra = {}
    for lvl, s in sines.items():
        y = training.run_full(net, s).numpy()[:, FS // 2 :]
        w = np.hanning(y.shape[1])
        spectra[lvl] = db(np.fft.rfft(y * w, axis=1) / (w.sum() / 2))
    freqs = np.fft.rfftfreq(FS // 2, 1 / FS)
    # small-signal response: white noise at -40 dBFS, cross-spectrum estimate
    rng = np.random.default_rng(5)
    noise = rng.standard_normal(FS * 4) * 10 ** (-40 / 20)
    yn = training.run_full(net, noise).numpy()
    # one plucked note
    note = dataset.pluck(np.random.default_rng(9), 196.0, 0.6) * 10 ** (-6 / 20)
    yp = training.run_full(net, note).numpy()
    for p, name in enumerate(names):
        fig, ax = plt.subplots(1, 3, figsize=(13, 3.2))
        for lvl, style in ((-6.0, "C3"), (-24.0, "C0")):
            ax[0].plot(freqs, spectra[lvl][p], style, lw=0.8, label=f"{lvl:.0f} dBFS in")
        ax[0].set_xlim(0, 8000)
        ax[0].set_ylim(-120, 0)
        ax[0].set_title("500 Hz sine: output spectrum")
        ax[0].set_xlabel("Hz")
        ax[0].set_ylabel("dBFS")
        ax[0].legend(fontsize=7)
        f, pxx = signal.welch(noise, FS, nperseg=8192)
        _, pxy = signal.csd(noise, yn[p], FS, nperseg=8192)
        ref = circuits.run(name, noise)
        _, pxr = signal.csd(noise, ref, FS, nperseg=8192)
        ax[1].semilogx(f[1:], db(pxy[1:] / pxx[1:]), "C0", lw=1, label="network")
        ax[1].semilogx(f[1:], db(pxr[1:] / pxx[1:]), "k--", lw=0.8, label="circuit")
        ax[1].set_xlim(20, 20000)
        top = float(np.max(db(pxr[1:] / pxx[1:])))
        ax[1].set_ylim(top - 45, top + 10)
        ax[1].set_title("small-signal response (-40 dBFS noise)")
        ax[1].set_xlabel("Hz")
        ax[1].set_ylabel("dB")
        ax[1].legend(fontsize=7)
        t0, t1 = int(0.05 * FS), int(0.075 * FS)
        t = np.arange(t0, t1) / FS * 1000
        ax[2].plot(t, note[t0:t1], color="0.6", lw=1, label="DI in")
        ax[2].plot(t, yp[p, t0:t1], "C3", lw=1, label="network out")
        ax[2].plot(t, circuits.run(name, note)[t0:t1], "k--", lw=0.7, label="circuit out")
        ax[2].set_title("plucked G3 at -6 dBFS peak")
        ax[2].set_xlabel("ms")
        ax[2].legend(fontsize=7)
        fig.suptitle(f"{name}: {circuits.DESCRIPTIONS[name]}", fontsize=10)
        fig.tight_layout()
        fig.savefig(os.path.join(PICS, f"{name}.png"), dpi=72)
        plt.close(fig)


def main():
    training_note = sys.argv[1] if len(sys.argv) > 1 else ""
    torch.set_num_threads(1)
    folder = os.path.join(ROOT, "resources")
    net, _ = check.load_bank(folder)
    text, failures, test_esr = check.report(folder)
    figures(net)
    val_db = 10 * np.log10(np.mean(dataset.make_split("validation") ** 2))
    out = [
        "# Built-in pedal profiles",
        "",
        "The twenty profiles are 3-channel, 23-layer WaveNets (1871 weights, 48 kHz, 6347 prewarm samples),",
        "each trained to imitate a reference drive circuit simulated in `tools/profiles/circuits.py`.",
        "No recordings or outside model files are involved: the guitar material is synthesised",
        "(`tools/capture/gravelhorn_capture/guitar.py`: plucked-string loops with chords, palm mutes, slides and vibrato",
        "at DI levels peaking between -12 and -3 dBFS, plus sweeps, noise bursts, silence and level ramps;",
        "75 s training, 15 s validation, 15 s test, fixed seeds).",
        "",
        "Circuits: every chain has input coupling, pre-emphasis, one or more nonlinear stages run at 4x",
        "oversampling, and a tone stage. The diode clippers are solved as circuits (RC network shunted by",
        "a diode pair, Shockley diodes, backward Euler with Newton iterations per sample). Each circuit's",
        "output is trimmed to -18 dBFS RMS on a fixed 10 s reference phrase (`tools/profiles/trims.json`).",
        "",
        "Training: the networks train as grouped networks of ten pedals each, two workers side by side (`tools/profiles/train.py` on the shared `tools/capture/gravelhorn_capture/training.py`),",
        "loss = mean over pedals of the squared error divided by the pedal's mean square on the training set (an ESR that stays finite on silent windows), Adam with a warm-up and cosine learning-rate",
        "decay; each pedal keeps the weights of its best validation ESR, sum((y - yhat)^2) / sum(y^2) (early stopping per pedal).",
        "Retrain everything with `tools/profiles/train_all.sh` (not part of CI). " + training_note,
        "",
        "Metadata: `loudness` is the network's output level, 10 log10(mean(y^2)) in dBFS, over the whole",
        "validation material played from silence; `gain` is that level minus the level of the material",
        f"itself ({val_db:.1f} dBFS RMS). `date` is when the file was written.",
        "",
        "## Checks",
        "",
        "Output of `tools/profiles/check.py` (test-set ESR against the circuit, THD of a 1 kHz sine at",
        "-12 dBFS, and the nearest other profile measured as the ESR of one profile's test output",
        "against the other's):",
        "",
        text,
        "",
        "## Profiles",
        "",
        "Each picture: output spectrum of a 500 Hz sine at -24 and -6 dBFS; small-signal frequency",
        "response of network and circuit; a plucked note before and after (network and circuit).",
        "",
    ]
    for p, name in enumerate(circuits.NAMES):
        out += [f"### {name}", "", circuits.DESCRIPTIONS[name], "",
                f"Test-set ESR against its circuit: {test_esr[p]:.4f}", "",
                f"![{name}](profiles/{name}.png)", ""]
    with open(os.path.join(ROOT, "docs", "profiles.md"), "w") as f:
        f.write("\n".join(out))
    print(text)


if __name__ == "__main__":
    main()
