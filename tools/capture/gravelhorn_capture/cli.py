"""gravelhorn-capture: turns a recording of the player's own pedal into a model file.

    gravelhorn-capture signal OUT.wav [--rate 48000] [--with-di MY_DI.wav]
    gravelhorn-capture train REFERENCE.wav RECORDED.wav -o NAME.nam [options]
"""

import argparse
import os
import signal
import sys
import threading
import time

import numpy as np
import soundfile
from scipy import signal as scipy_signal

from . import capture, network, reference, report, training
from .files import CaptureError, check_output_file, written_in_place
from .pair import CLIP_RUN, FULL_SCALE, SILENT_PEAK_DB, check_pair, db, read_wav

PROGRAM = "gravelhorn-capture"
DEFAULT_MINUTES = 8.0
MAX_DBU = 60.0  # levels beyond any interface's
MAX_SEED = 2**31 - 1  # the workers' seeds, seed + 1000 per worker, must stay within NumPy's and PyTorch's range


def _bounded(kind, low, high):
    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"'{text}' is not a {'whole ' if kind is int else ''}number") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{value} is outside {low} .. {high}")
        return value
    return parse


def _output_path(suffix, what):
    """An output file's name, checked before any work: its ending, and that its folder exists and
    takes files. The error names the folder."""
    def parse(path):
        if not path.lower().endswith(suffix) or not os.path.basename(path)[: -len(suffix)]:
            raise argparse.ArgumentTypeError(f"the {what} needs a file name ending in {suffix}, not '{path}'")
        check_output_file(path)
        return path
    return parse


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        # one line, like every other failure of the tool
        raise CaptureError(f"{message} (see {self.prog} --help)")


def parser():
    ap = _Parser(prog=PROGRAM, description="Capture your own pedal as a GRAVELHORN model file.")
    sub = ap.add_subparsers(dest="command", required=True, metavar="COMMAND", parser_class=_Parser)
    sig = sub.add_parser("signal", help="write the reference signal to play through the pedal")
    sig.add_argument("output", metavar="OUT.wav", type=_output_path(".wav", "reference signal"))
    sig.add_argument("--rate", type=_bounded(int, reference.MIN_RATE, reference.MAX_RATE), default=48000,
                     help="sample rate in Hz (default 48000, the rate models run at)")
    sig.add_argument("--with-di", metavar="MY_DI.wav",
                     help=f"append a recording of your own guitar (mono, {reference.MIN_DI_SECONDS:g} to "
                          f"{reference.MAX_DI_SECONDS:g} s): the model learns from and is graded on it too")
    tr = sub.add_parser("train", help="train a model file from the reference and its recording")
    tr.add_argument("reference", metavar="REFERENCE.wav")
    tr.add_argument("recording", metavar="RECORDED.wav")
    tr.add_argument("-o", "--output", required=True, metavar="NAME.nam", type=_output_path(".nam", "model file"))
    tr.add_argument("--name", help="the model's name (default: NAME)")
    tr.add_argument("--size", choices=sorted(network.SIZES), default="standard",
                    help="standard: the built-in profiles' network; large: twice the channels, slower")
    tr.add_argument("--minutes", type=_bounded(float, 0.05, 600), default=DEFAULT_MINUTES,
                    help=f"training time at most (default {DEFAULT_MINUTES:g}; it stops earlier once it stops improving)")
    tr.add_argument("--threads", type=_bounded(int, 1, 64), default=os.cpu_count() or 1,
                    help="training processes, one core each (default: every core)")
    tr.add_argument("--channel", help="which channel of the recording: left (default), right or a number")
    tr.add_argument("--input-level-dbu", type=_bounded(float, -MAX_DBU, MAX_DBU), metavar="DBU",
                    help="level in dBu of a full-scale sine at the interface output that feeds the pedal")
    tr.add_argument("--output-level-dbu", type=_bounded(float, -MAX_DBU, MAX_DBU), metavar="DBU",
                    help="level in dBu that reaches full scale at the interface input that records the pedal")
    tr.add_argument("--seed", type=_bounded(int, 0, MAX_SEED), default=0, help="first random start (default 0)")
    tr.add_argument("--quiet", action="store_true", help="no progress bar")
    return ap


def read_di(path, rate):
    """The player's DI at `rate`, checked: mono, long enough, not too long, not silent, not clipped."""
    data, di_rate = read_wav(path, "DI")
    if data.shape[1] != 1:
        raise CaptureError(f"the DI {path} has {data.shape[1]} channels; record the guitar alone, in mono")
    di = data[:, 0]
    seconds = len(di) / di_rate
    if seconds < reference.MIN_DI_SECONDS:
        raise CaptureError(f"the DI {path} is too short: {seconds:.1f} s; play at least "
                           f"{reference.MIN_DI_SECONDS:g} s (at most {reference.MAX_DI_SECONDS:g})")
    if seconds > reference.MAX_DI_SECONDS:
        raise CaptureError(f"the DI {path} is too long: {seconds:.1f} s; cut it to at most "
                           f"{reference.MAX_DI_SECONDS:g} s of the playing the model should learn")
    peak = float(np.max(np.abs(di)))
    if db(peak) < SILENT_PEAK_DB:
        raise CaptureError(f"the DI {path} is silent (peak {db(peak):.0f} dBFS): record the guitar with the "
                           "interface's input gain up")
    at_full_scale = np.abs(di) >= FULL_SCALE
    if (np.convolve(at_full_scale, np.ones(CLIP_RUN), mode="valid") >= CLIP_RUN).any():
        first = int(np.argmax(at_full_scale))
        raise CaptureError(f"the DI {path} clips at full scale ({int(at_full_scale.sum())} samples, the first at "
                           f"{first / di_rate:.2f} s): record it again with the interface's input gain lower")
    di = di - np.mean(di)
    if di_rate != rate:
        g = np.gcd(di_rate, rate)
        di = scipy_signal.resample_poly(di, rate // g, di_rate // g)
        # a DI just below full scale may overshoot it once resampled; the length is the layout's
        di = di[: int(round(seconds * rate))] * min(1.0, FULL_SCALE / max(float(np.max(np.abs(di))), 1e-12))
    low, high = reference.Layout.di_range(rate)
    return np.concatenate([di, np.zeros(max(0, low - len(di)))])[:high]


def write_signal(args):
    di = read_di(args.with_di, args.rate) if args.with_di else None
    x = reference.make(args.rate, di)
    with written_in_place(args.output, ".wav") as partial:
        with soundfile.SoundFile(partial, "w", args.rate, 1, "FLOAT") as f:
            f.comment = f"gravelhorn-capture reference signal, version {reference.VERSION}"
            f.write(x)
    layout = reference.Layout.for_length(args.rate, len(x))
    mine = f", your DI's {layout.di / args.rate:.1f} s included" if layout.di else ""
    print(f"wrote {args.output}: {layout.length / args.rate:.1f} s, mono, {args.rate} Hz, 32-bit float "
          f"(reference version {reference.VERSION}{mine})")
    print("Play it through the pedal and record the pedal's output at the same rate, from before the first "
          "click to after the last one.")


def _output_paths(path):
    """The model file and its report beside it, both checked."""
    png = path[: -len(".nam")] + ".png"
    check_output_file(png)
    return path, png


def _network_output(net, pair, first, last):
    """The network's output over sections first .. last, aligned with pair.y."""
    rf = network.RECEPTIVE_FIELD
    b, e = pair.layout.span(first)[0], pair.layout.span(last)[1]
    out = np.zeros(len(pair.y))
    out[b:e] = training.run_full(net, pair.x[b:e], context=pair.x[b - rf : b].astype(np.float32))[0].numpy()
    return out


def train(args):
    model_path, png_path = _output_paths(args.output)
    name = args.name or os.path.basename(model_path)[: -len(".nam")]
    pair = check_pair(args.reference, args.recording, args.channel)
    tb, te = pair.layout.training_span()
    noise = "none (digital silence)" if pair.noise_floor_db <= -200 else f"{pair.noise_floor_db:.0f} dBFS"
    print(f"latency {pair.latency} samples ({pair.latency / pair.rate * 1000:.1f} ms), noise floor {noise}, "
          f"recording level {training.loudness_db(pair.y[tb:te]):.1f} dBFS RMS")
    if pair.noise_floor_db > -50:
        print("note: the recording is noisy; the model will learn the noise as part of the sound")
    channels = network.SIZES[args.size]
    result = capture.train(pair, channels=channels, minutes=args.minutes, workers=args.threads, seed=args.seed,
                           show=not args.quiet)
    net = result.network()
    out = _network_output(net, pair, "validation", "tones")
    graded = {}
    for part in reference.GRADED:
        b, e = pair.layout.span(part)
        if e > b:
            graded[part] = float(np.sum((pair.y[b:e] - out[b:e]) ** 2) / (np.sum(pair.y[b:e] ** 2) + 1e-20))
    # the grade stands for the worse of the generator the training never saw and the player's own DI
    test_esr = max(graded.values())
    vb, ve = pair.layout.span("validation")
    input_db = training.loudness_db(pair.x[vb:ve])
    extra = {
        "name": name,
        "test_esr": test_esr,
        "validation_esr": float(result.val_esr),
        "input_level_dbu": args.input_level_dbu,
        "output_level_dbu": args.output_level_dbu,
        "capture": {
            "size": args.size,
            "reference_version": reference.VERSION,
            "latency_samples": pair.latency,
            "noise_floor_dbfs": round(pair.noise_floor_db, 1),
            "dc_removed": round(pair.dc, 5),
            "training_seconds": round(result.seconds, 1),
            "training_cpu_seconds": round(result.cpu_seconds, 1),
            "training_steps": result.steps,
            "held_out_generator_esr": graded["test"],
            **({"di_esr": graded["DI test"], "di_seconds": round(pair.layout.di / pair.rate, 2)}
               if "DI test" in graded else {}),
        },
    }
    # both written in full before either is renamed into place
    with written_in_place(png_path, ".png") as png_partial:
        report.write_png(png_partial, pair, out, result, test_esr)
        with written_in_place(model_path) as model_partial:
            network.save_model_file(model_partial, result.weights, result.loudness, result.loudness - input_db,
                                    channels=channels, sample_rate=pair.rate, extra=extra)
    label, meaning = report.grade(test_esr)
    if "DI test" in graded:
        print(f"ESR on held-out playing from a generator the training never saw {graded['test']:.4f}, "
              f"on the last quarter of your DI {graded['DI test']:.4f}")
    else:
        print("(the test ESR is taken on held-out playing from a generator the training never saw)")
    print(f"test ESR {test_esr:.4f}: {label}, {meaning}")
    print(f"wrote {model_path} and {png_path} ({result.seconds / 60:.1f} minutes of training, {result.steps} steps "
          f"in {result.cpu_seconds / 60:.1f} processor minutes)")


def _stop_on_terminate(signum, frame):
    raise KeyboardInterrupt


def main(argv=None):
    began = time.time()
    # A terminate request or a closed terminal unwinds like Ctrl-C: the workers are stopped and no
    # half-written file is left.
    if threading.current_thread() is threading.main_thread():
        for request in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(request, _stop_on_terminate)
    try:
        args = parser().parse_args(argv)
        if args.command == "signal":
            write_signal(args)
        else:
            train(args)
    except CaptureError as e:
        print(f"{PROGRAM}: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"{PROGRAM}: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print(f"{PROGRAM}: stopped after {time.time() - began:.0f} s; nothing was written", file=sys.stderr)
        return 130
    return 0
