"""The capture tool from reference signal to model file, and its refusals.

A reference circuit stands in for the player's pedal; the recording adds a
latency, a gain and a little noise. Run from CTest, which gives the built
command-line tool in GRAVELHORN_CLI.
"""

import ast
import contextlib
import ctypes
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock

import numpy as np
import soundfile
import torch

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOL = os.path.join(ROOT, "tools", "capture", "gravelhorn-capture")
sys.path.insert(0, os.path.join(ROOT, "tools", "capture"))
sys.path.insert(0, os.path.join(ROOT, "tools", "profiles"))

import circuits  # noqa: E402
from gravelhorn_capture import capture, cli, guitar, heldout, network, pedal_gradient, playing, reference, report, training  # noqa: E402,E501
from gravelhorn_capture.files import CaptureError, written_in_place  # noqa: E402
from gravelhorn_capture.pair import Pair, _clicks_latency, check_pair  # noqa: E402
from scipy import signal as scipy_signal  # noqa: E402

RATE = 48000
LATENCY = 1234
GAIN_DB = -6.0
PEDAL = "HOWL"  # a drive circuit without a diode solver: quick to render
work = None
ref_path = None
ref = None
recorded = None


def setUpModule():
    global work, ref_path, ref, recorded
    work = tempfile.mkdtemp(prefix="capture_test_")
    ref_path = os.path.join(work, "reference.wav")
    subprocess.run([TOOL, "signal", ref_path], check=True, stdout=subprocess.DEVNULL)
    ref, rate = soundfile.read(ref_path)
    assert rate == RATE
    recorded = through_pedal(ref)


def tearDownModule():
    shutil.rmtree(work, ignore_errors=True)


def through_pedal(x, latency=LATENCY):
    y = circuits.run(PEDAL, x) * 10 ** (GAIN_DB / 20)
    y = np.concatenate([np.zeros(latency), y, np.zeros(RATE // 4)])
    return y + np.random.default_rng(5).standard_normal(len(y)) * 2e-5


def write(name, data, rate=RATE, subtype="PCM_24"):
    path = os.path.join(work, name)
    soundfile.write(path, data, rate, subtype=subtype)
    return path


def from_silence(net, x):
    """The network's output in float64, started from silence as the engine's prewarm leaves it."""
    with torch.no_grad():
        xt = torch.cat([torch.zeros(network.RECEPTIVE_FIELD, dtype=torch.float64), torch.from_numpy(x).double()])
        return net.double()(xt.view(1, 1, -1))[0, 0].numpy()


def run_cli(args):
    err = io.StringIO()
    with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
        status = cli.main(args)
    return status, err.getvalue()


class EndToEnd(unittest.TestCase):
    """signal -> circuit with latency and gain -> a few seconds of training ->
    a model file the engine loads and runs exactly as PyTorch does."""

    @classmethod
    def setUpClass(cls):
        cls.out = os.path.join(work, "e2e")
        os.makedirs(cls.out)
        # stereo: the pedal on the left, something unrelated on the right
        stereo = np.stack([recorded, 0.3 * np.sin(np.arange(len(recorded)) * 0.01)], axis=1)
        cls.recording = write("e2e_recording.wav", stereo)
        cls.model = os.path.join(cls.out, "howl.nam")
        cls.trained = subprocess.run(
            [TOOL, "train", ref_path, cls.recording, "-o", cls.model, "--name", "Test Howl", "--minutes", "0.15",
             "--threads", "2", "--input-level-dbu", "12.5", "--output-level-dbu", "8", "--quiet"],
            capture_output=True, text=True)

    def setUp(self):
        self.assertEqual(self.trained.returncode, 0, self.trained.stderr)
        with open(self.model) as f:
            self.doc = json.load(f)

    def network(self):
        net = network.PedalBank(1)
        net.load_flat_weights(0, self.doc["weights"])
        return net

    def test_latency_is_found_exactly(self):
        self.assertEqual(self.doc["metadata"]["capture"]["latency_samples"], LATENCY)

    def test_reported_test_esr_is_the_models_error_on_the_held_out_part(self):
        meta = self.doc["metadata"]
        layout = reference.Layout(RATE)
        b, e = layout.span("test")
        rf = network.RECEPTIVE_FIELD
        y = recorded[meta["capture"]["latency_samples"] :][: layout.length]
        y = y - meta["capture"]["dc_removed"]
        out = training.run_full(self.network(), ref[b:e], context=ref[b - rf : b].astype(np.float32))[0]
        esr = float(np.sum((y[b:e] - out.numpy()) ** 2) / np.sum(y[b:e] ** 2))
        self.assertAlmostEqual(meta["test_esr"], esr, delta=1e-3 * esr + 1e-6)
        self.assertIn(f"test ESR {meta['test_esr']:.4f}", self.trained.stdout)

    def test_model_info_shows_the_metadata(self):
        info = subprocess.run([os.environ["GRAVELHORN_CLI"], "model", "info", "--json", self.model],
                              capture_output=True, text=True)
        self.assertEqual(info.returncode, 0, info.stderr)
        shown = json.loads(info.stdout)
        meta = self.doc["metadata"]
        self.assertEqual(shown["name"], "Test Howl")
        self.assertAlmostEqual(shown["test_esr"], meta["test_esr"])
        self.assertAlmostEqual(shown["loudness"], meta["loudness"])
        self.assertEqual((shown["input_level_dbu"], shown["output_level_dbu"]), (12.5, 8.0))
        self.assertEqual((shown["weight_count"], shown["prewarm_samples"]),
                         (network.NUM_WEIGHTS, network.PREWARM_SAMPLES))
        self.assertEqual(shown["expected_sample_rate"], RATE)
        d = meta["date"]
        self.assertEqual(shown["date"], f"{d['year']:04d}-{d['month']:02d}-{d['day']:02d} "
                                        f"{d['hour']:02d}:{d['minute']:02d}:{d['second']:02d}")
        # loudness is the model's level on the validation part, the input's level subtracted for the gain
        vb, ve = reference.Layout(RATE).span("validation")
        self.assertAlmostEqual(meta["gain"], meta["loudness"] - training.loudness_db(ref[vb:ve]), places=6)

    def test_engine_output_equals_pytorch(self):
        x = (guitar.phrase(np.random.default_rng(3), 0.5) * 1.2).astype(np.float32)
        x_path = write("e2e_in.wav", x, subtype="FLOAT")
        y_path = os.path.join(work, "e2e_engine.wav")
        run = subprocess.run([os.environ["GRAVELHORN_CLI"], "model", "run", self.model, x_path, y_path,
                              "--block", "333"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        engine, _ = soundfile.read(y_path)
        expected = from_silence(self.network(), x)
        self.assertGreater(np.max(np.abs(expected)), 0.01)
        np.testing.assert_allclose(engine, expected, atol=1e-4, rtol=0)

    def test_picture_and_model_and_nothing_else(self):
        with open(os.path.join(self.out, "howl.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(sorted(os.listdir(self.out)), ["howl.nam", "howl.png"])
        self.assertRegex(self.trained.stdout, r"test ESR [0-9.]+: (excellent|very good|good|fair|poor), ")


class BadPairs(unittest.TestCase):
    """Every pair that cannot give a model says why and writes nothing."""

    def test_each_bad_pair_gives_its_error_and_writes_no_model(self):
        rec = recorded
        stretched = np.interp(np.arange(0, len(rec) - 1, 1 + 20e-6), np.arange(len(rec)), rec)  # 20 ppm drift
        layout = reference.Layout(RATE)
        dropout = rec.copy()
        gap = LATENCY + layout.span("sweeps")[0] + 8 * RATE  # inside the loudest sweep
        dropout[gap : gap + 960] = 0
        # long enough without the latency, too short with it
        ends_early = rec[: layout.span("end clicks")[1] + LATENCY // 2]
        noise = np.random.default_rng(9).standard_normal(len(rec)) * 0.1
        # a reference of the previous version (its clicks, silences and length) and its recording
        v1 = reference.clicks_only(reference.Layout(RATE, sections=reference.OLDER_SECTIONS[1]))
        v1[layout.span("sweeps")[0] : len(v1) - 3 * RATE] = ref[layout.span("sweeps")[0] : len(v1) - 3 * RATE]
        v1_recorded = write("v1_rec.wav", through_pedal(v1))
        # versions 2 and 3 end their clicks a quarter and an eighth of a second earlier, with or without
        # a player's DI; a late recording brings their end clicks to where this version's are looked for
        older = [case for version in (2, 3) for case in self.older_version_cases(version)]
        cases = [
            ("older reference", [write("v1_ref.wav", v1, subtype="FLOAT"), v1_recorded],
             "is an older reference signal (version 1; this gravelhorn-capture plays version 4)"),
            ("recording of an older reference", [ref_path, v1_recorded],
             "the recording is of an older reference signal (version 1;"),
            ("rate mismatch", [ref_path, write("rate.wav", rec, rate=44100)],
             "is at 44100 Hz but the reference at 48000"),
            ("swapped", [write("swap_rec.wav", rec), ref_path], "the two files are swapped"),
            ("not a reference", [write("other.wav", rec[: len(ref)]), write("plain.wav", rec)],
             "is not a reference signal"),
            ("clipped", [ref_path, write("clip.wav", np.clip(rec * 8, -1, 1))], "clips at full scale"),
            ("silent", [ref_path, write("silent.wav", rec * 0 + 1e-5 * np.sign(noise))], "silent"),
            ("drifted", [ref_path, write("drift.wav", stretched)], "drifted"),
            ("too short", [ref_path, write("short.wav", rec[: len(ref) * 3 // 4])], "too short"),
            ("ends early", [ref_path, write("early.wav", ends_early)], "too short"),
            ("three channels", [ref_path, write("three.wav", np.stack([rec] * 3, axis=1))], "has 3 channels"),
            ("no clicks", [ref_path, write("noise.wav", noise)], "no alignment clicks at the start"),
            ("DC offset", [ref_path, write("dc.wav", rec + 0.05)], "DC offset"),
            ("dropout", [ref_path, write("dropout.wav", dropout)], "drops out at"),
            ("missing file", [ref_path, os.path.join(work, "nowhere.wav")], "does not exist"),
            ("not a sound file", [ref_path, TOOL], "cannot be read as a sound file"),
        ] + older
        for label, files, message in cases:
            with self.subTest(label):
                out = os.path.join(work, "bad_" + label.replace(" ", "_"))
                os.makedirs(out)
                status, err = run_cli(["train"] + files + ["-o", os.path.join(out, "m.nam"), "--minutes", "0.05"])
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(os.listdir(out), [])

    def older_version_cases(self, version):
        """A reference of an older version, with and without a DI, and its recording, on time and late:
        each refused by name."""
        old = self.older_reference(version)
        old_di = self.older_reference(version, di=heldout.phrase(11, 12.0))
        recorded = write(f"v{version}_rec.wav", through_pedal(old))
        late = write(f"v{version}_late.wav", through_pedal(old, int(0.4 * RATE)))
        named = f"an older reference signal (version {version};"
        return [
            (f"version {version} reference", [write(f"v{version}_ref.wav", old, subtype="FLOAT"), recorded],
             f"is {named} this gravelhorn-capture plays version {reference.VERSION})"),
            (f"version {version} reference with a DI",
             [write(f"v{version}_di_ref.wav", old_di, subtype="FLOAT"), recorded], f"is {named}"),
            (f"recording of version {version}", [ref_path, recorded], f"the recording is of {named}"),
            (f"recording of version {version}, late", [ref_path, late], f"the recording is of {named}"),
        ]

    @staticmethod
    def older_reference(version, di=None):
        """An earlier version's layout (clicks, silences, length) filled with the current material."""
        sections = reference.OLDER_SECTIONS[version]
        di = np.zeros(0) if di is None else di
        old = reference.Layout(RATE, len(di), sections)
        x = reference.clicks_only(old)
        b, e = old.span("sweeps")[0], old.span("tail")[0]
        x[b:e] = reference.make(RATE, di if len(di) else None)[b:e]
        return x

    def test_the_chosen_channel_is_the_one_checked(self):
        stereo = np.stack([np.random.default_rng(1).standard_normal(len(recorded)) * 0.1, recorded], axis=1)
        path = write("right.wav", stereo)
        out = os.path.join(work, "bad_channel")
        os.makedirs(out)
        # left is noise without clicks, the pedal is on the right
        for channel, message in (("3", "there is no channel 3"), ("left", "no alignment clicks"),
                                 ("sideways", "--channel takes left, right or a channel number")):
            status, err = run_cli(["train", ref_path, path, "-o", os.path.join(out, "m.nam"), "--channel", channel])
            self.assertEqual(status, 2)
            self.assertIn(message, err)
        self.assertEqual(os.listdir(out), [])


class Generators(unittest.TestCase):
    """The training playing covers what players do, and the held-out playing that grades a capture
    is a fixed family apart from it."""

    def test_training_events_span_the_levels_notes_and_chords_they_promise(self):
        rng = np.random.default_rng(21)
        levels, lowest, highest, chords = [], np.inf, 0.0, 0
        for i in range(400):
            kind = playing.KINDS[i % len(playing.KINDS)]
            y, level_db, freqs = playing.event(rng, kind, 0.3)
            levels.append(level_db)
            lowest, highest = min(lowest, min(freqs)), max(highest, max(freqs))
            self.assertAlmostEqual(float(np.max(np.abs(y))), 1.0, places=6)
            if kind == "chord" and chords < 6:
                chords += 1
                self.assertGreaterEqual(len(freqs), 3)
                # every string of the chord rings: its fundamental stands out of the spectrum around it
                spectrum = np.abs(np.fft.rfft(y[: playing.FS // 2] * np.hanning(playing.FS // 2)))
                hz = np.fft.rfftfreq(playing.FS // 2, 1 / playing.FS)
                for f in freqs:
                    near = (hz > f * 0.97) & (hz < f * 1.03)
                    around = (hz > f * 0.8) & (hz < f * 1.25) & ~near
                    self.assertGreater(spectrum[near].max(), 3 * np.median(spectrum[around]), f"{f:.1f} Hz")
        self.assertLessEqual(max(levels), playing.HARDEST_DB)
        self.assertGreater(max(levels), -4.0)  # a dig-in
        self.assertLess(min(levels), -36.0)  # pianissimo
        self.assertLess(lowest, 62.0)  # a 7-string's low B or a baritone's A
        self.assertGreater(highest, 1000.0)  # high up the neck: the high E from its 15th fret on

    def test_training_material_stays_below_full_scale_across_its_dynamics(self):
        x = playing.material(30.0, 5)
        self.assertEqual(len(x), 30 * playing.FS)
        self.assertLessEqual(np.max(np.abs(x)), 10 ** (playing.HARDEST_DB / 20) + 1e-9)
        frames = np.abs(x[: len(x) // 2400 * 2400]).reshape(-1, 2400).max(axis=1)  # 50 ms peaks
        playing_frames = 20 * np.log10(frames[frames > 1e-4])
        self.assertGreater(np.percentile(playing_frames, 95) - np.percentile(playing_frames, 5), 20.0)

    def test_the_reference_trains_on_the_profiles_playing_at_a_quiet_and_a_hot_level(self):
        layout = reference.Layout(RATE)
        b, e = layout.span("phrases")
        split = guitar.make_split("train")
        np.testing.assert_allclose(ref[b : b + len(split)], split, atol=1e-6)
        self.assertLess(np.max(np.abs(ref[b:e])), 1.0)
        b, e = layout.span("dynamics")
        half = (e - b) // 2
        for part, peak_db in ((ref[b : b + half], -24.0), (ref[b + half : e], -1.0)):
            self.assertAlmostEqual(20 * np.log10(np.max(np.abs(part))), peak_db, delta=0.01)
        # the validation plays what the training does not: bends, hammer-ons and dig-ins among them
        b, e = layout.span("validation")
        np.testing.assert_allclose(ref[b:e], playing.material((e - b) / RATE, 2002), atol=1e-6)

    def test_held_out_phrases_are_fixed_and_played_at_di_levels(self):
        for seed in heldout.TEST_SEEDS + heldout.MEASURE_SEEDS:
            with self.subTest(seed=seed):
                x = heldout.phrase(seed, 6.0)
                np.testing.assert_array_equal(x, heldout.phrase(seed, 6.0))
                peak_db = 20 * np.log10(np.max(np.abs(x)))
                self.assertGreaterEqual(peak_db, heldout.PEAK_DB[0] - 0.01)
                self.assertLessEqual(peak_db, heldout.PEAK_DB[1] + 0.01)
        layout = reference.Layout(RATE)
        b, e = layout.span("test")
        np.testing.assert_allclose(ref[b:e], heldout.test_playing((e - b) / RATE), atol=1e-6)
        # the test part is every test seed's phrase in turn, each faded out before the next begins
        quarter = (e - b) // len(heldout.TEST_SEEDS)
        fade = int(heldout.TEST_JOIN_SECONDS * RATE)
        for i, seed in enumerate(heldout.TEST_SEEDS):
            with self.subTest(test_seed=seed):
                part = ref[b + i * quarter : b + (i + 1) * quarter]
                np.testing.assert_allclose(part[:-fade], heldout.phrase(seed, quarter / RATE)[:-fade], atol=1e-6)
                self.assertLess(abs(part[-1]), 1e-3)
        tb, te = layout.training_span()
        self.assertLessEqual(te, layout.span("validation")[0])  # graded on nothing it trained on
        self.assertLessEqual(layout.span("validation")[1], b)

    def test_held_out_notes_sound_at_their_stiff_string_pitch(self):
        f0 = 110.0
        y = heldout.tone(np.random.default_rng(2), f0, playing.FS, 4000.0, 0.2, 2.0)
        spectrum = np.abs(np.fft.rfft(y * np.hanning(len(y))))
        hz = np.fft.rfftfreq(len(y), 1 / playing.FS)
        self.assertAlmostEqual(hz[np.argmax(spectrum[hz < 1.5 * f0])], f0, delta=1.0)


class PlayersDI(unittest.TestCase):
    """--with-di: the player's own guitar joins the reference, is learnt from and graded on."""

    def test_each_unusable_di_is_refused_with_its_reason(self):
        out = os.path.join(work, "di_refused")
        os.makedirs(out)
        x = heldout.phrase(11, 12.0)
        cases = [
            ("too short", write("di_short.wav", x[: 4 * RATE]), "is too short: 4.0 s; play at least 10 s"),
            ("too long", write("di_long.wav", np.tile(x, 6)), "is too long: 72.0 s; cut it to at most 60 s"),
            ("silent", write("di_silent.wav", x * 1e-3), "is silent (peak -"),
            ("clips", write("di_clips.wav", np.clip(x * 4, -1, 1)), "clips at full scale"),
            ("stereo", write("di_stereo.wav", np.stack([x, x], axis=1)), "has 2 channels; record the guitar alone"),
            ("missing", os.path.join(work, "no_di.wav"), "the DI"),
        ]
        for label, path, message in cases:
            with self.subTest(label):
                status, err = run_cli(["signal", os.path.join(out, "s.wav"), "--with-di", path])
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(os.listdir(out), [])

    def test_a_di_at_another_rate_is_learnt_from_and_graded_on(self):
        out = os.path.join(work, "di_e2e")
        os.makedirs(out)
        di = heldout.phrase(12, 12.0)
        di_path = write("di_44k.wav", di[: int(12.0 * 44100)], rate=44100)  # 12 s at 44.1 kHz
        ref_di = os.path.join(out, "reference.wav")
        status, err = run_cli(["signal", ref_di, "--with-di", di_path])
        self.assertEqual(status, 0, err)
        x, rate = soundfile.read(ref_di)
        layout = reference.Layout.for_length(rate, len(x))
        self.assertEqual(layout.di, 12 * RATE)
        self.assertEqual(len(x), reference.Layout(RATE).length + 12 * RATE)
        # the DI, resampled to the reference's rate: its first three quarters train, its last quarter grades
        played = np.concatenate([x[slice(*layout.span("DI"))], x[slice(*layout.span("DI test"))]])
        expected = scipy_signal.resample_poly(di[: int(12.0 * 44100)] - np.mean(di[: int(12.0 * 44100)]), 160, 147)
        np.testing.assert_allclose(played, expected[: len(played)], atol=1e-6)
        tb, te = layout.training_span()
        self.assertTrue(tb <= layout.span("DI")[0] and layout.span("DI")[1] <= te)
        self.assertGreater(layout.span("DI test")[0], te)

        model = os.path.join(out, "m.nam")
        run = subprocess.run([TOOL, "train", ref_di, write("di_rec.wav", through_pedal(x)), "-o", model,
                              "--minutes", "0.05", "--threads", "1", "--quiet"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(model) as f:
            meta = json.load(f)["metadata"]
        # graded on the worse of the two held-out parts, each taken as the report says
        self.assertEqual(meta["test_esr"], max(meta["capture"]["held_out_generator_esr"], meta["capture"]["di_esr"]))
        self.assertIn(f"on the last quarter of your DI {meta['capture']['di_esr']:.4f}", run.stdout)
        self.assertIn(f"test ESR {meta['test_esr']:.4f}", run.stdout)


class UserMistakes(unittest.TestCase):
    """Every mistake a user can make on the command line gives one line on standard error, a
    non-zero status and no file: no traceback, nothing left behind."""

    def test_each_mistake_gives_one_line_and_writes_nothing(self):
        out = os.path.join(work, "mistakes")
        taken = os.path.join(work, "mistakes_taken")  # names that are folders already
        for folder in ("s.wav", "m.nam", "p.png"):
            os.makedirs(os.path.join(taken, folder))
        os.makedirs(out)
        model = os.path.join(out, "m.nam")
        rec = write("mistakes_rec.wav", recorded)
        a_file = write("mistakes_file.wav", recorded[:RATE])
        nowhere = os.path.join(work, "nowhere.wav")
        empty = write("mistakes_empty.wav", np.zeros(0))
        nan = write("mistakes_nan.wav", np.where(np.arange(len(recorded)) == RATE, np.nan, recorded), subtype="FLOAT")
        missing = os.path.join(out, "missing")
        cases = [
            # signal: where it goes, and its options
            (["signal", os.path.join(missing, "s.wav")], f"the folder {missing} does not exist"),
            (["signal", os.path.join(a_file, "s.wav")], f"{a_file} is a file, not a folder"),
            (["signal", os.path.join(taken, "s.wav")], "is a folder; give a file name"),
            (["signal", out], "needs a file name ending in .wav"),
            (["signal", os.path.join(out, "s.flac")], "needs a file name ending in .wav"),
            (["signal", ""], "needs a file name ending in .wav"),
            (["signal", os.path.join(out, "s.wav"), "--rate", "1000"], "outside"),
            (["signal", os.path.join(out, "s.wav"), "--rate", "44.1k"], "is not a whole number"),
            (["signal"], "required: OUT.wav"),
            (["signal", os.path.join(out, "s.wav"), "more.wav"], "unrecognized arguments"),
            # train: where it goes (the model file and the report beside it)
            (["train", ref_path, rec, "-o", os.path.join(missing, "m.nam")], f"the folder {missing} does not exist"),
            (["train", ref_path, rec, "-o", os.path.join(a_file, "m.nam")], "is a file, not a folder"),
            (["train", ref_path, rec, "-o", os.path.join(taken, "m.nam")], "is a folder; give a file name"),
            (["train", ref_path, rec, "-o", os.path.join(taken, "p.nam")], "p.png is a folder; give a file name"),
            (["train", ref_path, rec, "-o", os.path.join(out, "m.wav")], "needs a file name ending in .nam"),
            (["train", ref_path, rec, "-o", os.path.join(out, ".nam")], "needs a file name ending in .nam"),
            (["train", ref_path, rec], "required: -o/--output"),
            # train: what it reads
            (["train", nowhere, rec, "-o", model], f"the reference {nowhere} does not exist"),
            (["train", ref_path, nowhere, "-o", model], f"the recording {nowhere} does not exist"),
            (["train", ref_path, out, "-o", model], "is a folder, not a sound file"),
            (["train", ref_path, TOOL, "-o", model], "cannot be read as a sound file"),
            (["train", ref_path, empty, "-o", model], "holds no audio"),
            (["train", ref_path, nan, "-o", model], "holds samples that are not numbers"),
            (["train", rec, ref_path, "-o", model], "the two files are swapped"),
            # train: its options
            (["train", ref_path, rec, "-o", model, "--minutes", "0"], "outside"),
            (["train", ref_path, rec, "-o", model, "--minutes", "nan"], "outside"),
            (["train", ref_path, rec, "-o", model, "--minutes", "soon"], "is not a number"),
            (["train", ref_path, rec, "-o", model, "--threads", "many"], "is not a whole number"),
            (["train", ref_path, rec, "-o", model, "--threads", "0"], "outside"),
            (["train", ref_path, rec, "-o", model, "--size", "huge"], "invalid choice"),
            (["train", ref_path, rec, "-o", model, "--seed", "-1"], "outside"),
            (["train", ref_path, rec, "-o", model, "--input-level-dbu", "nan"], "outside"),
            (["train", ref_path, rec, "-o", model, "--output-level-dbu", "loud"], "is not a number"),
            (["train", ref_path, rec, "-o", model, "--channel", "sideways"], "--channel takes left, right"),
            (["train", ref_path, rec, "-o", model, "--channel", "2"], "there is no channel 2"),
            ([], "required: COMMAND"),
            (["capture"], "invalid choice"),
        ]
        if os.geteuid() != 0:  # permissions do not hold back root
            locked = os.path.join(work, "mistakes_locked")
            os.makedirs(locked, mode=0o555)
            unreadable = write("mistakes_unreadable.wav", recorded[:RATE])
            os.chmod(unreadable, 0)
            cases += [(["signal", os.path.join(locked, "s.wav")], "is not writable"),
                      (["train", ref_path, unreadable, "-o", model], "no permission")]
        for args, message in cases:
            with self.subTest(" ".join(args)):
                status, err = run_cli(args)
                self.assertEqual(status, 2, err)
                self.assertIn(message, err)
                self.assertTrue(err.startswith("gravelhorn-capture: "), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertEqual(os.listdir(out), [])
        self.assertEqual(sorted(os.listdir(taken)), ["m.nam", "p.png", "s.wav"])

    def test_the_program_prints_one_line_for_a_missing_folder(self):
        missing = os.path.join(work, "no", "such", "folder")
        for args in (["signal", os.path.join(missing, "reference.wav")],
                     ["train", ref_path, ref_path, "-o", os.path.join(missing, "model.nam"), "--minutes", "0.05"]):
            with self.subTest(args[0]):
                run = subprocess.run([TOOL] + args, capture_output=True, text=True)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stderr, f"gravelhorn-capture: the folder {missing} does not exist; make it first "
                                             "or write somewhere else\n")
                self.assertFalse(os.path.exists(os.path.join(work, "no")))

    def test_outputs_are_renamed_into_place_only_when_complete(self):
        path = os.path.join(work, "in_place.txt")
        with open(path, "w") as f:
            f.write("before")
        with self.assertRaises(CaptureError) as caught:
            with written_in_place(path, ".txt") as partial:
                with open(partial, "w") as f:
                    f.write("half")
                raise OSError(28, "No space left on device")
        self.assertIn(f"cannot write {path}: ", str(caught.exception))
        with open(path) as f:
            self.assertEqual(f.read(), "before")
        with written_in_place(path, ".txt") as partial:
            self.assertEqual(os.path.dirname(partial), work)
            with open(partial, "w") as f:
                f.write("after")
        with open(path) as f:
            self.assertEqual(f.read(), "after")
        self.assertEqual([n for n in os.listdir(work) if n.startswith("in_place")], ["in_place.txt"])


class Report(unittest.TestCase):
    def esr_axis_of(self, history, test_esr):
        """Draws the report; returns the ESR plot's labelled ticks in view and its texts."""
        pair = Pair(ref, 0.5 * ref, RATE, 0, -90.0, 0.0)
        result = capture.Result(None, network.CHANNELS, history[-1][1], -20.0, history, history[-1][0])
        figures = []
        close = report.plt.close
        with unittest.mock.patch.object(report.plt, "close", side_effect=figures.append):
            report.write_png(os.path.join(work, "report.png"), pair, 0.49 * ref, result, test_esr)
        figure = [f for f in figures if hasattr(f, "axes")][0]
        ax = figure.axes[3]
        low, high = ax.get_ylim()
        labels = [t.get_text() for t in ax.get_yticklabels() if low <= t.get_position()[1] <= high and t.get_text()]
        texts = [t.get_text() for t in ax.texts]
        close("all")
        return labels, texts

    def test_the_esr_axis_is_labelled_and_the_final_values_are_written(self):
        for history, test_esr in (([(20.0, 0.031), (40.0, 0.0094), (60.0, 0.0043), (80.0, 0.0018)], 0.0021),
                                  ([(30.0, 0.0081), (60.0, 0.0062), (90.0, 0.0049)], 0.0052),
                                  ([(9.0, 0.31)], 0.33)):
            with self.subTest(history=history):
                labels, texts = self.esr_axis_of(history, test_esr)
                self.assertGreaterEqual(len(labels), 3, labels)
                for label in labels:
                    float(label)  # written plainly, as 0.002 or 0.01
                self.assertIn(f"validation {history[-1][1]:.3g}", texts)
                self.assertIn(f"test {test_esr:.3g}", texts)


def digital_drive(x):
    """A causal digital chain: a soft clipper into a one-pole low-pass, 6 dB down."""
    b, a = scipy_signal.butter(1, 6000, fs=RATE)
    return 0.5 * scipy_signal.lfilter(b, a, np.tanh(3 * x))


def delayed(y, delay):
    """y delayed by a whole or fractional number of samples (band-limited), the tail kept."""
    n = len(y) + int(np.ceil(delay)) + 1
    size = 1 << int(np.ceil(np.log2(n + 4096)))
    w = np.fft.rfftfreq(size) * 2 * np.pi
    return np.fft.irfft(np.fft.rfft(y, size) * np.exp(-1j * w * delay), size)[:n]


def lag_of(a, b, most=12):
    """The lag (samples) by which b follows a best, within +-most."""
    lags = range(-most, most + 1)
    return lags[int(np.argmax([np.dot(a[most : len(a) - most], b[most + k : len(b) - most + k]) for k in lags]))]


class Latency(unittest.TestCase):
    """The recording is aligned to the sample on which the pedal's answer begins: a capture plays in
    time with the dry signal, with no margin that would make the model late."""

    def test_latency_from_clicks_is_exact_across_circuit_kinds(self):
        layout = reference.Layout(RATE)
        # dark (2 kHz low-pass), thin (300 Hz high-pass), gated, dark with a slow rise, the test's own
        a = layout.span("noise floor")[1]
        for name in ("MOSS", "WREN", "YAWP", "KNAR", PEDAL):
            head = circuits.run(name, ref[:a])
            for latency in (0, 1, 777):
                with self.subTest(name, latency=latency):
                    y = np.concatenate([np.zeros(latency), head, np.zeros(len(ref) - a)])
                    y = y + np.random.default_rng(2).standard_normal(len(y)) * 3e-5
                    self.assertEqual(_clicks_latency(ref, y, layout, "start clicks"), latency)

    def test_a_fractional_latency_is_aligned_to_its_whole_samples(self):
        layout = reference.Layout(RATE)
        head = digital_drive(ref[: layout.span("noise floor")[1]])
        # 7.9: the answer's first sample carries less than a tenth of the next, which is taken
        for latency, whole in ((7.3, 7), (7.5, 7), (7.7, 7), (7.9, 8)):
            with self.subTest(latency=latency):
                y = np.concatenate([delayed(head, latency), np.zeros(len(ref))])
                self.assertEqual(_clicks_latency(ref, y, layout, "start clicks"), whole)

    def test_the_aligned_pair_has_no_lag(self):
        # whole-sample latencies, a chain without any among them (a plug-in captured in a DAW)
        layout = reference.Layout(RATE)
        b, e = layout.span("test")
        for name, pedal in (("digital drive", digital_drive(ref)), (PEDAL, recorded[LATENCY:])):
            for latency in (0, 1, 7):
                with self.subTest(name, latency=latency):
                    y = np.concatenate([np.zeros(latency), pedal, np.zeros(RATE // 4)])
                    path = write("aligned.wav", y, subtype="FLOAT")
                    pair = check_pair(ref_path, path)
                    self.assertEqual(pair.latency, latency)
                    self.assertEqual(len(pair.y), len(ref))
                    np.testing.assert_allclose(pair.y[b:e], pedal[b:e] - pair.dc, atol=1e-6)

    def test_the_reference_as_its_own_recording_is_a_pair(self):
        pair = check_pair(ref_path, ref_path)
        self.assertEqual(pair.latency, 0)
        np.testing.assert_array_equal(pair.y, ref)

    def test_a_briefly_trained_model_plays_in_time_with_the_pedal(self):
        torch.set_num_threads(1)
        latency = 7
        pedal = digital_drive(ref)
        path = write("in_time.wav", np.concatenate([np.zeros(latency), pedal, np.zeros(RATE // 4)]), subtype="FLOAT")
        pair = check_pair(ref_path, path)
        data = capture.training_data(pair)
        net = network.PedalBank(1, head_scale=1.0, seed=1, zero_biases=True)
        trainer = training.BankTrainer(net, data["x_train"], data["y_train"][None], data["x_val"],
                                       data["y_val"][None], val_context=data["val_context"], warmup=20,
                                       segment=4096, seed=1)
        trainer.level_heads()
        # the pickup-dark training playing pins the timing down more slowly than version 1's bright
        # material: after 150 steps the network still played one to three samples late, after 400 in time
        steps = 400
        for i in range(steps):
            trainer.step(i / steps)
        b, e = pair.layout.span("test")
        rf = network.RECEPTIVE_FIELD
        out = training.run_full(net, ref[b:e], context=ref[b - rf : b].astype(np.float32))[0].numpy()
        esr = np.sum((out - pedal[b:e]) ** 2) / np.sum(pedal[b:e] ** 2)
        self.assertLess(esr, 0.1)  # it has learnt the pedal ...
        self.assertEqual(lag_of(pedal[b:e], out), 0)  # ... in time with it


class Export(unittest.TestCase):
    def test_both_sizes_run_in_the_engine_as_in_pytorch(self):
        x = (guitar.phrase(np.random.default_rng(8), 0.25)).astype(np.float32)
        x_path = write("export_in.wav", x, subtype="FLOAT")
        for size, channels in network.SIZES.items():
            with self.subTest(size):
                net = network.PedalBank(1, head_scale=0.5, seed=4, channels=channels)
                path = os.path.join(work, f"export_{size}.nam")
                network.write_model_file(path, net.flat_weights(0).numpy(), -20.0, -3.0, channels=channels)
                y_path = os.path.join(work, f"export_{size}.wav")
                run = subprocess.run([os.environ["GRAVELHORN_CLI"], "model", "run", path, x_path, y_path],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 0, run.stderr)
                engine, _ = soundfile.read(y_path)
                with open(path) as f:
                    net.load_flat_weights(0, json.load(f)["weights"])  # the float32 values the engine holds
                expected = from_silence(net, x)
                self.assertEqual(len(net.flat_weights(0)), network.num_weights(channels))
                self.assertGreater(np.max(np.abs(expected)), 0.01)
                np.testing.assert_allclose(engine, expected, atol=1e-4, rtol=0)


class TrainingCore(unittest.TestCase):
    def test_a_bank_learns_its_targets_and_keeps_each_pedals_best(self):
        torch.set_num_threads(1)
        x = guitar.make_split("validation")[: 3 * RATE].astype(np.float32)
        targets = np.stack([0.5 * x, np.tanh(3 * x)])
        net = network.PedalBank(2, head_scale=1.0, seed=1, zero_biases=True)
        trainer = training.BankTrainer(net, x, targets, x[RATE:], targets[:, RATE:], lr=1e-3, warmup=20,
                                       segment=4096, seed=1)
        trainer.level_heads()
        first, _ = trainer.validate()
        # the pickup-dark training playing pins the timing down more slowly than version 1's bright
        # material: after 150 steps the network still played one to three samples late, after 400 in time
        steps = 400
        for i in range(steps):
            trainer.step(i / steps)
        last, _ = trainer.validate()
        for p in range(2):
            self.assertLess(last[p], first[p] / 3)
            self.assertEqual(trainer.best_esr[p], min(first[p], last[p]))
            torch.testing.assert_close(trainer.best[p], net.flat_weights(p))


class CompiledPasses(unittest.TestCase):
    """The compiled training passes against PyTorch's autograd in float64."""

    def setUp(self):
        # CTest points the tool at the library it built; a missing one must fail here, not pass slowly
        self.assertTrue(pedal_gradient.available(3), f"{pedal_gradient.LIBRARY} was not loaded; "
                        f"{pedal_gradient.ENVIRONMENT}={os.environ.get(pedal_gradient.ENVIRONMENT)}")

    def test_output_and_weight_gradients_equal_pytorchs_at_both_widths(self):
        rng = np.random.default_rng(3)
        for channels in sorted(network.SIZES.values()):
            with self.subTest(channels=channels):
                # two pedals, two batch items: each pedal's gradient sums over the batch and its own
                # weights only; random biases so that every bias has a gradient to get right
                net = network.PedalBank(2, head_scale=0.7, seed=channels, channels=channels)
                net.scale.requires_grad_(False)  # training holds the output scale
                reference_net = network.PedalBank(2, channels=channels).double()
                reference_net.load_state_dict(net.state_dict())
                reference_net.scale.requires_grad_(False)
                n = network.RECEPTIVE_FIELD + 700
                x = torch.from_numpy(rng.standard_normal((2, 1, n)) * 0.3)
                target = torch.from_numpy(rng.standard_normal((2, 2, 700)) * 0.3)
                got = pedal_gradient.forward(net, x.float())
                want = reference_net(x)
                np.testing.assert_allclose(got.detach().numpy(), want.detach().numpy(), atol=1e-5, rtol=0)
                ((got.double() - target) ** 2).sum().backward()
                ((want - target) ** 2).sum().backward()
                for (name, p), q in zip(net.named_parameters(), reference_net.parameters()):
                    if not p.requires_grad:
                        continue
                    if q.grad is None:  # the last layer's 1x1 feeds nothing
                        self.assertTrue(p.grad is None or not p.grad.any(), name)
                        continue
                    scale = float(q.grad.abs().max())
                    self.assertGreater(scale, 0, name)
                    np.testing.assert_allclose(p.grad.numpy(), q.grad.numpy(), atol=1e-5 * scale, rtol=1e-4,
                                               err_msg=name)

    def test_misuse_of_the_library_is_refused_rather_than_run(self):
        lib = pedal_gradient.library()
        kernels = (ctypes.c_int * len(network.KERNEL_SIZES))(*network.KERNEL_SIZES)
        dilations = (ctypes.c_int * len(network.DILATIONS))(*network.DILATIONS)

        def create(channels, max_input):
            return lib.gh_pedal_create(channels, len(network.KERNEL_SIZES), kernels, dilations,
                                       network.HEAD_KERNEL, network.NEGATIVE_SLOPE, max_input)

        rf = network.RECEPTIVE_FIELD
        for channels, max_input in [(4, rf + 100), (3, rf), (3, 0), (6, -5)]:
            with self.subTest(channels=channels, max_input=max_input):
                self.assertIsNone(create(channels, max_input))
        pedal = create(3, rf + 100)
        self.assertIsNotNone(pedal)
        try:
            w = np.zeros(network.num_weights(3), dtype=np.float32)
            x = np.zeros(rf + 200, dtype=np.float32)
            y = np.zeros(200, dtype=np.float32)
            p = pedal_gradient._pointer
            self.assertEqual(lib.gh_pedal_backward(pedal, p(w), p(y), p(w.copy())), -1)  # before a forward pass
            self.assertEqual(lib.gh_pedal_num_weights(pedal), len(w))
            for n in (rf + 200, rf, 0):  # longer than sized for; no output sample
                with self.subTest(n=n):
                    self.assertEqual(lib.gh_pedal_forward(pedal, p(w), p(x), n, p(y)), -1)
            self.assertEqual(lib.gh_pedal_forward(pedal, p(w), p(x), rf + 100, p(y)), 0)
        finally:
            lib.gh_pedal_destroy(pedal)

    def test_the_tool_finds_the_library_beside_it_and_trains_without_it(self):
        link = os.path.join(os.path.dirname(os.environ["GRAVELHORN_CLI"]), "gravelhorn-capture")
        recording = write("compiled_recording.wav", recorded)
        environment = {k: v for k, v in os.environ.items() if k != pedal_gradient.ENVIRONMENT}
        for program, extra, found in [(link, {}, True), (TOOL, {pedal_gradient.ENVIRONMENT: "/nonexistent"}, False)]:
            with self.subTest(program=program, found=found):
                model = os.path.join(work, f"compiled_{found}.nam")
                run = subprocess.run([program, "train", ref_path, recording, "-o", model, "--minutes", "0.05",
                                      "--threads", "1", "--quiet"], capture_output=True, text=True,
                                     env={**environment, **extra})
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertTrue(os.path.isfile(model))
                self.assertEqual(pedal_gradient.LIBRARY in run.stderr, not found, run.stderr)


def worker_processes(pid):
    """The training workers the program with this process id has started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read()
        except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
            continue  # gone meanwhile
        if parent == pid and b"multiprocessing.spawn" in command:
            found.append(int(entry))
    return found


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"  # a zombie no longer runs
    except FileNotFoundError:
        return False


class Stopping(unittest.TestCase):
    """Training stopped from outside leaves no worker training on and no model file."""

    def start(self, name, settle=3.0):
        recording = write(f"stop_{name}.wav", recorded)
        model = os.path.join(work, f"stop_{name}.nam")
        program = subprocess.Popen([TOOL, "train", ref_path, recording, "-o", model, "--minutes", "5",
                                    "--threads", "2", "--quiet"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 120
        workers = []
        while len(workers) < 2 and time.time() < deadline and program.poll() is None:
            time.sleep(0.5)
            workers = worker_processes(program.pid)
        self.assertEqual(len(workers), 2, "the workers did not start")
        time.sleep(settle)  # 0: while the workers are still being handed their data; 3: into training
        return program, model, workers

    def assert_workers_end(self, workers):
        deadline = time.time() + 60
        while any(running(w) for w in workers) and time.time() < deadline:
            time.sleep(0.2)
        self.assertFalse([w for w in workers if running(w)])

    def test_a_terminate_request_stops_the_workers_and_writes_nothing(self):
        for settle in (0.0, 3.0):
            with self.subTest(settle=settle):
                program, model, workers = self.start(f"term{settle:g}", settle)
                program.send_signal(signal.SIGTERM)
                _, err = program.communicate(timeout=90)
                self.assertEqual(program.returncode, 130, err)
                self.assertIn("nothing was written", err)
                self.assertNotIn("Traceback", err)
                self.assertFalse(os.path.exists(model))
                self.assert_workers_end(workers)

    def test_workers_of_a_killed_program_stop_by_themselves(self):
        program, model, workers = self.start("kill")
        program.kill()
        program.communicate(timeout=30)
        self.assert_workers_end(workers)
        self.assertFalse(os.path.exists(model))


class MissingModules(unittest.TestCase):
    """A system installed without the recommended Python packages gets the package to install."""

    @staticmethod
    def launcher_table():
        with open(TOOL) as f:
            tree = ast.parse(f.read())
        for node in tree.body:
            if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "DEBIAN_PACKAGES":
                return ast.literal_eval(node.value)
        raise AssertionError("the launcher has no DEBIAN_PACKAGES table")

    def test_the_table_names_every_module_the_tool_imports(self):
        package_dir = os.path.join(ROOT, "tools", "capture", "gravelhorn_capture")
        imported = set()
        for name in os.listdir(package_dir):
            if name.endswith(".py"):
                with open(os.path.join(package_dir, name)) as f:
                    tree = ast.parse(f.read())
                for node in ast.walk(tree):
                    if isinstance(node, ast.Import):
                        imported |= {alias.name.split(".")[0] for alias in node.names}
                    elif isinstance(node, ast.ImportFrom) and node.level == 0:
                        imported.add(node.module.split(".")[0])
        third_party = {m for m in imported if m not in sys.stdlib_module_names and m != "gravelhorn_capture"}
        self.assertIn("torch", third_party)
        self.assertEqual(third_party, set(self.launcher_table()))

    def test_each_missing_module_gives_one_line_with_its_package(self):
        for module, package in self.launcher_table().items():
            with self.subTest(module=module):
                blocked = (f"import runpy, sys; sys.modules[{module!r}] = None; "
                           f"sys.argv = [{TOOL!r}, '--help']; runpy.run_path({TOOL!r}, run_name='__main__')")
                run = subprocess.run([sys.executable, "-c", blocked], capture_output=True, text=True)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr,
                                 f"gravelhorn-capture: the Python module {module} is missing; install it with: "
                                 f"sudo apt install {package}\n")


if __name__ == "__main__":
    unittest.main()
