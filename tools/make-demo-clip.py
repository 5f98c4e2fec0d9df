#!/usr/bin/python3
"""Synthesises the demo DI guitar clip: plucked strings playing a short riff.

Each note is a Karplus-Strong string (a delay line one period long, fed back through a two-point
average with a little loss) excited by a filtered noise burst shaped like a pick stroke. Chords are
notes started a few milliseconds apart, as a downstroke would. A mild pickup low-pass and a DC
blocker finish the signal, which is normalised to a peak of -6 dBFS and written as 24-bit mono WAV.

Usage: tools/make-demo-clip.py [OUT.wav]   (default: demo/gravelhorn-demo-di.wav)
"""

import os
import sys
import wave

import numpy as np

RATE = 48000
PEAK_DBFS = -6.0
SEED = 20261212

# Standard tuning, open strings E2 A2 D3 G3 B3 E4 as MIDI notes.
OPEN_STRINGS = [40, 45, 50, 55, 59, 64]


def midi_to_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def pluck(freq, duration, rng, brightness=0.6, decay=0.996):
    """One Karplus-Strong string note of `duration` seconds."""
    n = int(duration * RATE)
    period = RATE / freq
    length = int(period)
    frac = period - length
    # Pick burst: noise, low-passed more for a softer (less bright) attack.
    burst = rng.uniform(-1.0, 1.0, length)
    smooth = 1.0 - brightness
    for i in range(1, length):
        burst[i] = (1.0 - smooth) * burst[i] + smooth * burst[i - 1]
    burst -= burst.mean()
    line = burst.copy()
    out = np.zeros(n)
    index = 0
    previous = 0.0
    # Fractional delay by a first-order all-pass keeps the pitch in tune.
    coefficient = (1.0 - frac) / (1.0 + frac)
    allpass_state = 0.0
    for i in range(n):
        current = line[index]
        averaged = decay * 0.5 * (current + previous)
        previous = current
        tuned = coefficient * averaged + allpass_state
        allpass_state = averaged - coefficient * tuned
        line[index] = tuned
        out[i] = current
        index += 1
        if index == length:
            index = 0
    return out


def place(track, start_seconds, note_audio, gain):
    start = int(start_seconds * RATE)
    end = min(len(track), start + len(note_audio))
    track[start:end] += gain * note_audio[: end - start]


def power_chord(root_string, fret):
    """Root, fifth and octave on adjacent strings."""
    root = OPEN_STRINGS[root_string] + fret
    return [root, root + 7, root + 12]


def riff():
    """(start beat, notes, length in beats, gain, palm-muted) at 132 beats per minute."""
    events = []
    bar = [
        (0.0, power_chord(0, 0), 0.5, 1.0, True),
        (0.5, power_chord(0, 0), 0.5, 0.9, True),
        (1.0, power_chord(0, 3), 1.0, 1.0, False),
        (2.0, power_chord(0, 0), 0.5, 0.9, True),
        (2.5, power_chord(0, 5), 1.0, 1.0, False),
        (3.5, [OPEN_STRINGS[1] + 2], 0.25, 0.8, False),
        (3.75, [OPEN_STRINGS[1] + 3], 0.25, 0.8, False),
    ]
    turnaround = [
        (0.0, power_chord(0, 7), 1.0, 1.0, False),
        (1.0, power_chord(0, 5), 1.0, 1.0, False),
        (2.0, [OPEN_STRINGS[2] + 2], 0.5, 0.8, False),
        (2.5, [OPEN_STRINGS[2] + 0], 0.5, 0.8, False),
        (3.0, power_chord(0, 0), 1.0, 1.0, False),
    ]
    for bar_index, pattern in enumerate([bar, bar, bar, turnaround]):
        for beat, notes, length, gain, muted in pattern:
            events.append((4 * bar_index + beat, notes, length, gain, muted))
    return events


def main():
    out_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "demo", "gravelhorn-demo-di.wav")
    rng = np.random.default_rng(SEED)
    tempo = 132.0
    beat_seconds = 60.0 / tempo
    duration = 8.0
    track = np.zeros(int(duration * RATE))
    for beat, notes, length, gain, muted in riff():
        start = beat * beat_seconds
        ring = length * beat_seconds + (0.05 if muted else 0.6)
        for k, note in enumerate(notes):
            audio = pluck(midi_to_hz(note), ring, rng,
                          brightness=0.35 if muted else 0.65,
                          decay=0.985 if muted else 0.9975)
            # Let the note stop where the next one is fretted, with a short fade.
            fade = min(len(audio), int(0.012 * RATE))
            stop = min(len(audio), int((length * beat_seconds + (0.0 if muted else 0.02)) * RATE))
            audio[stop:] = 0.0
            audio[max(0, stop - fade):stop] *= np.linspace(1.0, 0.0, stop - max(0, stop - fade))
            place(track, start + 0.006 * k, audio, gain * rng.uniform(0.9, 1.0))
    # The final chord rings out to the end of the clip.
    for k, note in enumerate(power_chord(0, 0)):
        place(track, 16 * beat_seconds + 0.006 * k, pluck(midi_to_hz(note), duration, rng), 0.9)

    # Pickup and cable: gentle one-pole low-pass near 4 kHz, then a DC blocker.
    a = np.exp(-2.0 * np.pi * 4000.0 / RATE)
    y = np.zeros_like(track)
    state = 0.0
    for i, x in enumerate(track):
        state = (1.0 - a) * x + a * state
        y[i] = state
    blocked = np.zeros_like(y)
    prev_x = prev_y = 0.0
    for i, x in enumerate(y):
        prev_y = x - prev_x + 0.9995 * prev_y
        prev_x = x
        blocked[i] = prev_y
    # Short fades at both ends keep the clip free of clicks.
    fade = int(0.005 * RATE)
    blocked[:fade] *= np.linspace(0.0, 1.0, fade)
    blocked[-4 * fade:] *= np.linspace(1.0, 0.0, 4 * fade)

    blocked *= 10.0 ** (PEAK_DBFS / 20.0) / np.max(np.abs(blocked))
    pcm = np.round(blocked * (2 ** 23 - 1)).astype(np.int32)
    raw = np.zeros((len(pcm), 3), dtype=np.uint8)
    raw[:, 0] = pcm & 0xFF
    raw[:, 1] = (pcm >> 8) & 0xFF
    raw[:, 2] = (pcm >> 16) & 0xFF
    os.makedirs(os.path.dirname(os.path.abspath(out_path)), exist_ok=True)
    with wave.open(out_path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(3)
        f.setframerate(RATE)
        f.writeframes(raw.tobytes())
    print(f"wrote {out_path}: {duration:.1f} s, {RATE} Hz mono, peak {PEAK_DBFS:.1f} dBFS")


if __name__ == "__main__":
    main()
