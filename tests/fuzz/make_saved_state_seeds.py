#!/usr/bin/env python3
"""Writes the saved-state fuzz target's seed corpus (tests/fuzz/corpus/saved_state/).

Real states come from the plug-in's own processor through the command-line tool's --save-state: the
defaults, settings with other profiles, and states with embedded user models (a small linear model, a
container, a built-in WaveNet profile) on one pedal or both, rendered from mono and from stereo input.
Odd states are those real ones edited the ways a damaged or hand-edited project can be: non-finite
parameter values, a parameter stated twice, a missing or foreign root, an editor size, switches off,
an embedded model that is damaged, cut short or meant for a third pedal, a wrapper whose stated length
is wrong. The cabinet's IR is added to real states the way the processor embeds it (a small WAV made
here, compressed, in base64), with its switch off, damaged, and holding bytes that are not audio. Each
file is the framework's binary wrapper (magic, length, XML text and a zero byte).

usage: make_saved_state_seeds.py GRAVELHORN_TOOL OUTPUT_DIR
       make_saved_state_seeds.py --states-from DIR OUTPUT_DIR   (the real states already made, e.g. the
                                                                 committed corpus, instead of the tool)
"""
import base64
import io
import math
import zlib
import argparse
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
MAGIC = 0x21324356


def wrap(xml_text: str) -> bytes:
    body = xml_text.encode("utf-8") + b"\0"
    return struct.pack("<II", MAGIC, len(body) - 1) + body


def unwrap(state: bytes) -> ET.Element:
    magic, length = struct.unpack_from("<II", state)
    assert magic == MAGIC, "not a saved state"
    return ET.fromstring(state[8:8 + length].decode("utf-8"))


def text_of(root: ET.Element) -> str:
    return ET.tostring(root, encoding="unicode", short_empty_elements=True)


def write_wav(path: Path, channels: int):
    frames = 2400
    with wave.open(str(path), "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(48000)
        samples = [int(8000 * ((n % 48) / 24.0 - 1.0)) for n in range(frames) for _ in range(channels)]
        out.writeframes(struct.pack(f"<{len(samples)}h", *samples))


def render_states(tool: Path, work: Path) -> dict:
    inputs = {1: work / "mono.wav", 2: work / "stereo.wav"}
    for channels, path in inputs.items():
        write_wav(path, channels)
    data = ROOT / "tests" / "data"
    runs = {
        "default": (1, []),
        "settings": (1, ["--param", "pedalAProfile=HOWL", "--param", "pedalBBypass=off", "--param",
                         "pedalBProfile=19", "--param", "tone=-35%", "--param", "tight=180Hz", "--param",
                         "highCut=5.1kHz", "--param", "gateActive=off", "--param", "output=-6dB"]),
        "model_a_linear": (1, ["--model-a", str(data / "linear_fir.nam")]),
        "models_both_stereo": (2, ["--model-a", str(data / "container_two_gains.nam"), "--model-b",
                                   str(data / "linear_fir.nam"), "--param", "pedalBBypass=off"]),
        "model_b_wavenet_profile": (2, ["--model-b", str(ROOT / "resources" / "WREN.nam"), "--param",
                                        "pedalBMix=80%"]),
    }
    states = {}
    for name, (channels, options) in runs.items():
        state = work / f"{name}.state"
        subprocess.run([str(tool), "render", str(inputs[channels]), str(work / "out.wav"), "--save-state",
                        str(state), *options], check=True, stdout=subprocess.DEVNULL)
        states[name] = state.read_bytes()
    return states


def small_wav() -> bytes:
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(48000)
        frames = [int(20000 * math.exp(-n / 40.0) * math.cos(2 * math.pi * 1200.0 * n / 48000)) for n in range(480)]
        w.writeframes(struct.pack(f"<{len(frames)}h", *frames))
    return out.getvalue()


def cabinet_states(states: dict) -> dict:
    """Real states with the cabinet's IR embedded as the processor embeds it, and damaged copies."""
    wav = small_wav()

    def with_ir(base: str, data: bytes, size: int, normalise: bool = True) -> str:
        root = unwrap(states[base])
        if not normalise:
            root.set("cabinetNormalise", "0")
        ir = ET.SubElement(root, "CABINETIR", {"file": "Oak 112.wav", "size": str(size),
                                               "data": base64.b64encode(zlib.compress(data, 9)).decode()})
        ir.tail = None
        return text_of(root)

    cabinet = {
        "cabinet_ir": with_ir("settings", wav, len(wav)),
        "cabinet_ir_with_model_switch_off": with_ir("model_a_linear", wav, len(wav), normalise=False),
        "odd_cabinet_ir_not_audio": with_ir("default", b"plain text", 10),
        "odd_cabinet_ir_size_disagrees": with_ir("default", wav, len(wav) + 3),
    }
    cut_text = with_ir("settings", wav, len(wav))
    start = cut_text.index('data="') + 6
    cabinet["odd_cabinet_ir_data_cut_short"] = cut_text[:start] + cut_text[start + 40:]
    return {name: wrap(text) for name, text in cabinet.items()}


def odd_states(states: dict) -> dict:
    odd = {}

    def edited(base: str, edit) -> str:
        root = unwrap(states[base])
        edit(root)
        return text_of(root)

    def param(root, pid):
        return next(p for p in root if p.get("id") == pid)

    def non_finite(root):
        param(root, "tone").set("value", "nan")
        param(root, "input").set("value", "inf")
        param(root, "output").set("value", "-1e999")

    def twice(root):
        extra = ET.SubElement(root, "PARAM", {"id": "mid", "value": "nan"})
        extra.tail = None

    def window_and_switches(root):
        root.set("editorWidth", "1250")
        root.set("editorHeight", "1000")
        root.set("normaliseLevelA", "0")
        root.set("normaliseLevelB", "0")

    def damaged_model(root):
        model = root.find("USERMODEL")
        model.set("data", model.get("data")[:-24])

    def wrong_size(root):
        model = root.find("USERMODEL")
        model.set("size", str(int(model.get("size")) + 1))

    def third_pedal(root):
        root.find("USERMODEL").set("pedal", "C")

    def out_of_range(root):
        param(root, "pedalAProfile").set("value", "250")
        param(root, "pedalBMix").set("value", "-3")
        root.set("editorWidth", "-5")
        root.set("editorHeight", "huge")

    odd["nonfinite_values"] = edited("settings", non_finite)
    odd["parameter_twice"] = edited("settings", twice)
    odd["window_size_switches_off"] = edited("models_both_stereo", window_and_switches)
    odd["model_data_cut_short"] = edited("model_a_linear", damaged_model)
    odd["model_size_disagrees"] = edited("model_a_linear", wrong_size)
    odd["model_for_third_pedal"] = edited("model_a_linear", third_pedal)
    odd["values_out_of_range"] = edited("default", out_of_range)
    odd["foreign_root"] = '<OTHERPLUGIN gain="0.5"><PARAM id="tone" value="12"/></OTHERPLUGIN>'
    odd["parameters_only"] = '<PARAMS><PARAM id="tone" value="40"/></PARAMS>'
    wrapped = {name: wrap(text) for name, text in odd.items()}
    # A wrapper that states more text than it carries, and one that stops mid-tag.
    default = states["default"]
    wrapped["stated_length_too_long"] = default[:4] + struct.pack("<I", len(default) * 4) + default[8:]
    wrapped["cut_mid_tag"] = default[: len(default) // 2]
    return wrapped


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", type=Path, nargs="?")
    parser.add_argument("output", type=Path)
    parser.add_argument("--states-from", type=Path)
    arguments = parser.parse_args()
    arguments.output.mkdir(parents=True, exist_ok=True)
    if arguments.states_from:
        states = {path.stem: path.read_bytes() for path in arguments.states_from.glob("*.state")
                  if not path.stem.startswith(("odd_", "regression_", "cabinet_"))}
    else:
        with tempfile.TemporaryDirectory() as work:
            states = render_states(arguments.tool, Path(work))
    seeds = {f"{name}.state": data for name, data in states.items()}
    seeds.update({f"odd_{name}.state": data for name, data in odd_states(states).items()})
    seeds.update({f"{name}.state": data for name, data in cabinet_states(states).items()})
    for name, data in sorted(seeds.items()):
        (arguments.output / name).write_bytes(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    sys.exit(main())
