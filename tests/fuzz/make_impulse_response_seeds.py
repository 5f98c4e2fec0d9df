#!/usr/bin/env python3
"""Writes the IR reader's fuzz seed corpus (tests/fuzz/corpus/impulse_response_file/).

Small real files in every format and layout the cabinet takes (WAV 8/16/24/32-bit and float, AIFF,
FLAC; mono and stereo; 8 to 384 kHz), each a short synthetic cabinet-like response made here, and the
files the reader refuses (silent, three channels, rates out of range, a header that promises more than
the file holds, a float sample that is not a number, text). Written with python3-soundfile, so the
bytes come from another writer than the framework's the tests use.

usage: make_impulse_response_seeds.py OUTPUT_DIR
"""
import argparse
import io
import struct
import sys
from pathlib import Path

import numpy as np
import soundfile


def cabinet_like(rate: int, channels: int, seconds: float) -> np.ndarray:
    t = np.arange(int(round(seconds * rate))) / rate
    columns = [0.7 * np.exp(-t * 300.0) * np.cos(2 * np.pi * (1200.0 - 300.0 * c) * t)
               + 0.2 * np.exp(-t * 80.0) * np.sin(2 * np.pi * 180.0 * t) for c in range(channels)]
    return np.stack(columns, axis=1)


def encoded(data: np.ndarray, rate: int, fmt: str, subtype: str) -> bytes:
    buffer = io.BytesIO()
    soundfile.write(buffer, data, rate, format=fmt, subtype=subtype)
    return buffer.getvalue()


def main():
    seeds = {}
    real = [  # name, rate, channels, seconds, format, subtype
        ("wav_u8_mono_8k.wav", 8000, 1, 0.05, "WAV", "PCM_U8"),
        ("wav_16_mono_48k.wav", 48000, 1, 0.02, "WAV", "PCM_16"),
        ("wav_24_stereo_44k1.wav", 44100, 2, 0.015, "WAV", "PCM_24"),
        ("wav_32_mono_96k.wav", 96000, 1, 0.01, "WAV", "PCM_32"),
        ("wav_float_stereo_384k.wav", 384000, 2, 0.004, "WAV", "FLOAT"),
        ("wav_double_mono_48k.wav", 48000, 1, 0.005, "WAV", "DOUBLE"),
        ("aiff_16_stereo_48k.aiff", 48000, 2, 0.01, "AIFF", "PCM_16"),
        ("aiff_24_mono_22k05.aiff", 22050, 1, 0.02, "AIFF", "PCM_24"),
        ("aiff_float_mono_48k.aiff", 48000, 1, 0.005, "AIFF", "FLOAT"),
        ("flac_16_mono_48k.flac", 48000, 1, 0.05, "FLAC", "PCM_16"),
        ("flac_24_stereo_384k.flac", 384000, 2, 0.01, "FLAC", "PCM_24"),
        ("flac_8_mono_8k.flac", 8000, 1, 0.05, "FLAC", "PCM_S8"),
    ]
    for name, rate, channels, seconds, fmt, subtype in real:
        seeds[name] = encoded(cabinet_like(rate, channels, seconds), rate, fmt, subtype)

    mono = cabinet_like(48000, 1, 0.005)
    seeds["refused_silent.wav"] = encoded(np.zeros_like(mono), 48000, "WAV", "PCM_16")
    seeds["refused_three_channels.wav"] = encoded(cabinet_like(48000, 3, 0.005), 48000, "WAV", "PCM_16")
    seeds["refused_rate_7k.wav"] = encoded(mono, 7000, "WAV", "PCM_16")
    seeds["refused_rate_400k.flac"] = encoded(cabinet_like(400000, 1, 0.002), 400000, "FLAC", "PCM_16")
    nan = mono.copy()
    nan[7, 0] = np.nan
    seeds["refused_nan.wav"] = encoded(nan, 48000, "WAV", "FLOAT")
    whole = seeds["wav_16_mono_48k.wav"]
    seeds["refused_cut_short.wav"] = whole[: len(whole) // 3]
    data = whole.index(b"data")
    seeds["refused_promises_ten_seconds.wav"] = whole[: data + 4] + struct.pack("<I", 480000 * 2) + whole[data + 8:]
    seeds["refused_flac_cut_short.flac"] = seeds["flac_16_mono_48k.flac"][:200]
    seeds["refused_text.wav"] = b"Not audio: a text file with an audio file's name.\n"

    out = Path(ARGS.output)
    out.mkdir(parents=True, exist_ok=True)
    for name, raw in sorted(seeds.items()):
        (out / name).write_bytes(raw)
        print(f"{name}: {len(raw)} bytes")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=Path)
    ARGS = parser.parse_args()
    sys.exit(main())
