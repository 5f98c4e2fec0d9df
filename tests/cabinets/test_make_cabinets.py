"""The rules the built-in cabinets are held to: the loudness the plug-in shares, the faults the check
refuses, and the check finding a committed folder that is not what the script makes."""

import contextlib
import io
import math
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools" / "cabinets"))
import make_cabinets as cabinets  # noqa: E402


def two_tap_loudness(a, b, delay, fs):
    """The rule worked by hand for h = a at 0 and b at `delay`: |H|^2 = a^2 + b^2 + 2ab cos(w delay),
    over the 68 semitones from 100 Hz (the 69th, 5024 Hz, is past 5 kHz)."""
    freqs = [100.0 * 2.0 ** (k / 12.0) for k in range(68)]
    power = [a * a + b * b + 2 * a * b * math.cos(2 * math.pi * f * delay / fs) for f in freqs]
    return 10.0 * math.log10(sum(power) / len(power))


class Loudness(unittest.TestCase):
    def test_matchesTheRuleWorkedByHand(self):
        cases = [
            # (h, fs, expected dB)
            ([1.0], 48000, 0.0),
            ([0.0, 0.0, 0.0, 0.5], 48000, 20 * math.log10(0.5)),   # a delay does not change it
            ([1.0, 1.0], 48000, two_tap_loudness(1.0, 1.0, 1, 48000)),
            ([1.0, 1.0], 44100, two_tap_loudness(1.0, 1.0, 1, 44100)),
            ([1.0, -1.0], 48000, two_tap_loudness(1.0, -1.0, 1, 48000)),
            # A notch every 480 Hz: a grid that is not the semitones from 100 Hz, or stops elsewhere,
            # reads it differently.
            ([1.0] + [0.0] * 99 + [-0.9], 48000, two_tap_loudness(1.0, -0.9, 100, 48000)),
            # Notches 4.4 kHz apart, between the bins of a short FFT.
            ([1.0] + [0.0] * 10 + [1.0], 48000, two_tap_loudness(1.0, 1.0, 11, 48000)),
        ]
        for h, fs, expected in cases:
            with self.subTest(h=h[:3], length=len(h), fs=fs):
                self.assertAlmostEqual(cabinets.loudness(np.array(h), fs), expected, places=9)


def quiet_measure(cabs, responses):
    return cabinets.measure(cabs, responses, out=io.StringIO())


class Refusals(unittest.TestCase):
    def setUp(self):
        self.cabs = cabinets.CABINETS[:2]
        self.responses = [cabinets.build(c) for c in self.cabs]

    def test_theBuiltInsPass(self):
        self.assertEqual(quiet_measure(cabinets.CABINETS, [cabinets.build(c) for c in cabinets.CABINETS]), [])

    def test_faultsAreFoundAndNamed(self):
        first, second = self.responses
        delayed = np.concatenate([np.zeros(30, np.float32), first])[:len(first)]
        cases = [
            # (responses, a text a fault must hold)
            ([first, first.copy()], "differ by 0.00 dB, less than 2.0 dB"),
            ([first * 1.01, second], "HEARTH 1x12: loudness +0.0864 dB"),
            ([first, np.concatenate([second, second, second, second])[:4097]], "4097 samples, more than 4096"),
            ([delayed * 10 ** (-cabinets.loudness(delayed, 48000) / 20), second],
             "a delay before the direct sound"),
        ]
        for responses, expected in cases:
            with self.subTest(expected=expected):
                faults = quiet_measure(self.cabs, responses)
                self.assertTrue(any(expected in f for f in faults), faults)

    def test_aLoudnessWithinTheToleranceIsKept(self):
        self.assertEqual(quiet_measure(self.cabs, [self.responses[0] * 1.001, self.responses[1]]), [])

    def test_badNamesAreRefused(self):
        base = cabinets.CABINETS[0]
        cases = [("A" * 17, "1 to 16 printable ASCII"), ("", "1 to 16 printable ASCII"),
                 ("CAB\u00c9", "1 to 16 printable ASCII"), ("TAB\tCAB", "1 to 16 printable ASCII"),
                 (cabinets.CABINETS[1].name, "is used twice")]
        for name, expected in cases:
            with self.subTest(name=name):
                renamed = cabinets.Cabinet(name, base.slug, base.character, base.speaker, base.cones, base.mic,
                                           base.room)
                faults = cabinets.check_names([renamed] + cabinets.CABINETS[1:])
                self.assertTrue(any(expected in f for f in faults), faults)


class CommittedFiles(unittest.TestCase):
    def run_check(self, change):
        """--check on a copy of the committed folder after change(folder); the exit code and faults."""
        with tempfile.TemporaryDirectory() as tmp:
            folder = Path(tmp) / "cabinets"
            shutil.copytree(cabinets.RESOURCES, folder)
            change(folder)
            errors = io.StringIO()
            with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(errors):
                code = cabinets.main(["--check", "--resources", str(folder)])
            return code, errors.getvalue()

    def test_eachDifferenceIsFound(self):
        def flip_last_byte(folder):
            path = folder / "03-bastion-4x12.wav"
            data = bytearray(path.read_bytes())
            data[-1] ^= 1
            path.write_bytes(data)

        def edit_json(folder):
            path = folder / "cabinets.json"
            path.write_text(path.read_text().replace("HEARTH 1x12", "HEARTH 1X12"))

        cases = [
            (lambda f: None, 0, ""),
            (flip_last_byte, 1, "03-bastion-4x12.wav: differs from what the script makes"),
            (edit_json, 1, "cabinets.json: differs"),
            (lambda f: (f / "05-barrow-1x15.wav").unlink(), 1, "05-barrow-1x15.wav: missing"),
            (lambda f: (f / "09-old.wav").write_bytes(b"RIFF"), 1, "09-old.wav: not made by the script"),
        ]
        for change, code, expected in cases:
            with self.subTest(expected=expected or "unchanged"):
                got_code, errors = self.run_check(change)
                self.assertEqual(got_code, code, errors)
                self.assertIn(expected, errors)


if __name__ == "__main__":
    unittest.main()
