#!/usr/bin/env python3
"""Writes the preset reader's fuzz seed corpus (tests/fuzz/corpus/preset_file/).

Real presets: two factory presets as shipped (resources/presets), one named beyond ASCII, one with a
small linear model embedded in pedal A (its level switch off) and one with a small cabinet IR embedded,
both the way the plug-in embeds files (the file's name, its size, its bytes compressed with zlib in base64). Presets the
reader refuses: one from a newer format that sets a parameter this version lacks, and one cut short
inside its embedded model. The model and the IR are made by these scripts, not taken from anywhere.

usage: make_preset_file_seeds.py OUTPUT_DIR
"""
import argparse
import base64
import json
import shutil
import sys
import zlib
from pathlib import Path

# The saved-state seeds' small IR serves here too.
from make_saved_state_seeds import small_wav

ROOT = Path(__file__).resolve().parents[2]
FACTORY = ROOT / "resources" / "presets"


def embedded(child: str, attributes: str, name: str, data: bytes) -> str:
    packed = base64.b64encode(zlib.compress(data, 9)).decode()
    return f'    <{child} {attributes}file="{name}" size="{len(data)}" data="{packed}"/>\n'


def small_model() -> bytes:
    model = {"version": "0.5.4", "architecture": "Linear", "config": {"receptive_field": 3, "bias": True},
             "weights": [0.6, 0.2, -0.1, 0.02], "sample_rate": 48000, "metadata": {"loudness": -20.0}}
    return json.dumps(model).encode()


def with_children(text: str, children: str, params_attributes: str = "") -> str:
    text = text.replace("<PARAMS>", f"<PARAMS{params_attributes}>", 1)
    return text.replace("  </PARAMS>", children + "  </PARAMS>", 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", type=Path)
    output = parser.parse_args().output
    output.mkdir(parents=True, exist_ok=True)

    for name in ("edge-of-break-up", "double-drive"):
        shutil.copyfile(FACTORY / f"{name}.ghpreset", output / f"factory_{name}.ghpreset")

    base = (FACTORY / "edge-of-break-up.ghpreset").read_text(encoding="utf-8")
    seeds = {
        "model_a_switch_off": with_children(
            base.replace("Edge of Break-up", "Small Model"),
            embedded("USERMODEL", 'pedal="A" ', "tiny linear.nam", small_model()), ' normaliseLevelA="0"'),
        "cabinet_ir": with_children(base.replace("Edge of Break-up", "Small Cabinet"),
                                    embedded("CABINETIR", "", "Birch 110.wav", small_wav())),
        "name_beyond_ascii": base.replace("Edge of Break-up", "Crème Brûlée — 12″"),
        "refused_newer_format": base.replace('format="1"', 'format="2"').replace(
            "  </PARAMS>", '    <PARAM id="reverbMix" value="0.3"/>\n  </PARAMS>', 1),
    }
    model = seeds["model_a_switch_off"]
    seeds["refused_cut_short"] = model[: model.index('data="') + 30]
    for name, text in seeds.items():
        (output / f"{name}.ghpreset").write_text(text, encoding="utf-8")
    for path in sorted(output.iterdir()):
        print(f"{path.name}: {path.stat().st_size} bytes")


if __name__ == "__main__":
    sys.exit(main())
