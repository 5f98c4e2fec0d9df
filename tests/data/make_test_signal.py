#!/usr/bin/env python3
"""Writes guitar_like_2s.wav: two seconds of a synthetic mono test signal at 48000 Hz, 16-bit PCM.

A plucked-string imitation (decaying harmonics, re-plucked every half second) over a quiet rising
sweep, so a model sees transients, sustained tones and a range of frequencies."""
import math
import struct
import wave

RATE = 48000
SECONDS = 2.0


def sample(n):
    t = n / RATE
    since_pluck = t % 0.5
    fundamental = [110.0, 146.83, 196.0, 82.41][int(t / 0.5) % 4]
    pluck = sum(math.sin(2 * math.pi * fundamental * k * t) / k for k in range(1, 6))
    pluck *= 0.5 * math.exp(-6.0 * since_pluck)
    sweep_phase = 2 * math.pi * (40.0 * t + 0.5 * (4000.0 / SECONDS) * t * t)
    return pluck + 0.05 * math.sin(sweep_phase)


frames = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, sample(n))) * 32767)))
                  for n in range(int(RATE * SECONDS)))
with wave.open("guitar_like_2s.wav", "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(RATE)
    out.writeframes(frames)
