#!/usr/bin/python3
"""Writes stand-in files into resources/ for every embedded resource that is still missing.

The plug-in embeds 38 resources (pictures, fonts, twenty profile models). Until the artwork and the
trained profiles exist, this script fills the gaps so that the resource table is complete and every
code path that reads it can run:

- pictures: plain PNGs with the pixel sizes and frame layouts the editor slices them by;
- fonts: copies of Debian's Roboto Regular under the missing names;
- profiles: "WaveNet" model files of the built-in shape (1871 weights at 48000 Hz) with small,
  seeded random weights, so each profile is deterministic and distinct.

An existing file is never overwritten. Usage: tools/make-interim-resources.py [resources folder]
"""

import json
import math
import random
import shutil
import struct
import sys
import zlib
from pathlib import Path

PROFILES = ["AXLE", "BRISK", "BURR", "DRUB", "DUNE", "ELK", "FLUX", "GRUB", "HOWL", "HUSK",
            "KNAR", "MOSS", "QUAD", "RUNE", "SNAG", "VOLT", "WOMP", "WREN", "YAWP", "ZING"]

FONTS = ["Roboto-Regular.ttf", "Michroma-Regular.ttf", "TG-BloodHound.ttf", "Microgramma.ttf"]
ROBOTO = Path("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf")

DILATIONS = [1, 3, 7, 17, 41, 101, 239, 1, 3, 7, 17, 41, 101, 239, 1, 13, 1, 3, 7, 17, 41, 101, 239]
KERNELS = [6] * 14 + [15, 15] + [6] * 7
CHANNELS = 3
HEAD_KERNEL = 16


def write_png(path, width, height, pixel):
    """Writes an RGBA PNG; pixel(x, y) returns an (r, g, b, a) tuple of 0..255 ints."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type None
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    path.write_bytes(png + chunk(b"IEND", b""))


def solid(colour):
    return lambda x, y: colour


def background(width, height):
    def pixel(x, y):
        shade = 40 + (y * 60) // height
        return (shade + 30, shade + 10, shade, 255)
    return pixel


def framed_strip(frame_w, frame_h, horizontal, frame_pixel):
    """A strip of frames side by side (horizontal) or stacked; frame_pixel(frame, x, y) per pixel."""
    def pixel(x, y):
        if horizontal:
            return frame_pixel(x // frame_w, x % frame_w, y)
        return frame_pixel(y // frame_h, x, y % frame_h)
    return pixel


def knob_frame(frame, x, y):
    # Pointer turns clockwise from lower left (frame 0, -135 degrees from up) to lower right (frame 100).
    size = 128
    cx = cy = size / 2 - 0.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > 56:
        return (0, 0, 0, 0)
    angle = math.radians(-135 + 270 * frame / 100)
    px, py = math.sin(angle), -math.cos(angle)
    along = dx * px + dy * py
    across = abs(dx * py - dy * px)
    if 10 < along < 52 and across < 4:
        return (250, 245, 235, 255)
    return (230, 120, 30, 255) if r < 52 else (90, 45, 10, 255)


def lamp_frame(frame, x, y):
    r = math.hypot(x - 28, y - 29)
    if r > 20:
        return (0, 0, 0, 0)
    return (255, 60, 40, 255) if frame == 0 else (70, 20, 15, 255)


def toggle_frame(frame, x, y):
    r = math.hypot(x - 33, y - 35)
    if r > 30:
        return (0, 0, 0, 0)
    return (200, 200, 205, 255) if frame == 0 else (130, 130, 135, 255)


def arrow(width, height, pointing_left, colour):
    def pixel(x, y):
        u = (width - 1 - x) if pointing_left else x
        half = height / 2
        # A triangle whose point is at the far end of the arrow's direction.
        if abs(y - half) < half * (1 - u / width) * 0.9 + 0.5 and 4 <= u:
            return colour
        return (0, 0, 0, 0)
    return pixel


def info(colour):
    def pixel(x, y):
        r = math.hypot(x - 11, y - 11)
        if r > 11:
            return (0, 0, 0, 0)
        if abs(x - 11) <= 1 and (5 <= y <= 6 or 9 <= y <= 17):
            return (255, 255, 255, 255)
        return colour
    return pixel


PICTURES = {
    "about.png": (635, 358, solid((30, 30, 34, 240))),
    "background.png": (800, 634, background(800, 634)),
    "background_new.png": (1000, 800, background(1000, 800)),
    "info.png": (23, 23, info((60, 60, 70, 255))),
    "info_clicked.png": (23, 23, info((110, 110, 130, 255))),
    "lefty.png": (72, 41, arrow(72, 41, True, (220, 220, 220, 255))),
    "lefty_clicked.png": (72, 41, arrow(72, 41, True, (150, 150, 150, 255))),
    "lefty_hover.png": (72, 41, arrow(72, 41, True, (255, 255, 255, 255))),
    "light.png": (114, 58, framed_strip(57, 58, True, lamp_frame)),
    "orangeknob101.png": (128, 12928, framed_strip(128, 128, False, knob_frame)),
    "pedal_toggle.png": (132, 71, framed_strip(66, 71, True, toggle_frame)),
    "righty.png": (70, 40, arrow(70, 40, False, (220, 220, 220, 255))),
    "righty_clicked.png": (70, 40, arrow(70, 40, False, (150, 150, 150, 255))),
    "righty_hover.png": (70, 40, arrow(70, 40, False, (255, 255, 255, 255))),
}


def weight_count():
    rechannel = CHANNELS
    layers = sum(k * CHANNELS * CHANNELS + CHANNELS + CHANNELS + CHANNELS * CHANNELS + CHANNELS
                 for k in KERNELS)
    head = HEAD_KERNEL * CHANNELS + 1
    return rechannel + layers + head + 1


def profile_model(name):
    rng = random.Random("gravelhorn-interim-" + name)
    count = weight_count()
    assert count == 1871, count
    weights = [round(rng.gauss(0.0, 0.15), 6) for _ in range(count - 1)]
    head_scale = 0.02
    weights.append(head_scale)
    config = {
        "layers": [{
            "input_size": 1,
            "condition_size": 1,
            "channels": CHANNELS,
            "bottleneck": CHANNELS,
            "head": {"out_channels": 1, "kernel_size": HEAD_KERNEL, "bias": True},
            "kernel_sizes": KERNELS,
            "dilations": DILATIONS,
            "activation": {"type": "LeakyReLU", "negative_slope": 0.01},
            "gating_mode": "none",
            "layer1x1": {"active": True, "groups": 1},
            "head1x1": {"active": False, "out_channels": CHANNELS, "groups": 1},
            "slimmable": None,
        }],
        "head": None,
        "head_scale": head_scale,
    }
    return {
        "version": "0.7.0",
        "metadata": {
            "date": {"year": 2026, "month": 1, "day": 1, "hour": 0, "minute": 0, "second": 0},
            "gain": 0.5,
            "loudness": -20.0,
        },
        "architecture": "WaveNet",
        "config": config,
        "weights": weights,
        "sample_rate": 48000,
    }


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources"
    root.mkdir(parents=True, exist_ok=True)
    written = []

    for name, (width, height, pixel) in PICTURES.items():
        path = root / name
        if not path.exists():
            write_png(path, width, height, pixel)
            written.append(name)

    for name in FONTS:
        path = root / name
        if not path.exists():
            if not ROBOTO.exists():
                sys.exit(f"error: {ROBOTO} is missing (install fonts-roboto)")
            shutil.copyfile(ROBOTO, path)
            written.append(name)

    for name in PROFILES:
        path = root / (name + ".nam")
        if not path.exists():
            path.write_text(json.dumps(profile_model(name), separators=(",", ":")) + "\n")
            written.append(path.name)

    for name in written:
        print(f"wrote {root / name}")
    print(f"{len(written)} file(s) written, {len(PICTURES) + len(FONTS) + len(PROFILES) - len(written)} kept")


if __name__ == "__main__":
    main()
