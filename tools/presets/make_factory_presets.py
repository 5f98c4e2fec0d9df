#!/usr/bin/python3
"""Writes the factory presets from the table below, renders each through the plug-in's processor and
measures what comes out.

    tools/presets/make_factory_presets.py TOOL [--demo WAV] [--via-preset] [--suggest] [--write-only]

TOOL is the `gravelhorn` command-line tool of the build to measure. The presets go to
resources/presets/ (one .ghpreset each and presets.json, in menu order), the measurements to
tools/presets/results/ (factory-levels.tsv: levels, peaks, centroid, a line per preset on what its
spectrum shows; factory-bands.tsv: third-octave band levels). The exit status is 1 when a preset's RMS
level strays more than LEVEL_WINDOW_DB from the median, a sample passes PEAK_CEILING_DBFS, or a
preset's spectrum contradicts its group (see expectations()).

--via-preset renders with `--preset FILE` (for a tool that reads preset files) instead of one --param
per parameter, so the same numbers check the files as the plug-in will load them.
--suggest prints, for each preset, the output gain that would put it on TARGET_RMS_DBFS.
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
from pathlib import Path
from xml.etree import ElementTree
from xml.sax.saxutils import escape

import numpy as np
from scipy import signal
from scipy.io import wavfile

ROOT = Path(__file__).resolve().parents[2]
PRESET_DIR = ROOT / "resources" / "presets"
RESULTS_DIR = ROOT / "tools" / "presets" / "results"
SPECTRA_PICTURE = ROOT / "docs" / "presets" / "factory-spectra.png"
PRESETS_PAGE = ROOT / "docs" / "presets.md"
# The page's table of factory presets sits between these two lines and is rewritten on every run.
TABLE_START = "<!-- factory presets: written by tools/presets/make_factory_presets.py -->"
TABLE_END = "<!-- end of factory presets -->"
DEMO = ROOT / "demo" / "gravelhorn-demo-di.wav"

# Every preset's output is set to bring its RMS level here; -17 dBFS leaves the cleanest preset (a crest
# factor near 15 dB on the demo clip) under the peak ceiling.
TARGET_RMS_DBFS = -17.0
LEVEL_WINDOW_DB = 2.0
PEAK_CEILING_DBFS = -1.0

GROUPS = ["Clean and boost", "Crunch", "Overdrive", "High gain", "Fuzz", "Stacked"]

# The one table. Friendly units: dB, % for mix and tone, Hz for tight (0 = off), kHz for tame
# (None = off), Q for shape; "b": None leaves pedal B bypassed; "cab": None leaves the cabinet off.
# Anything not given takes the value in DEFAULTS.
DEFAULTS = dict(input=0.0, a="BURR", a_mix=100.0, b=None, b_mix=100.0, tame=None, gate=True, tight=0.0,
                tone=0.0, mid=0.0, shape=1.0, output=0.0, cab=None, cab_level=0.0)

PRESETS = [
    # name, group, description, settings
    ("Clean Lift", "Clean and boost",
     "AXLE alone at full mix: a clean, open lift to push the amp after it; no cabinet.",
     dict(a="AXLE", gate=False, output=-2.9)),
    ("Glass Chime", "Clean and boost",
     "AXLE half mixed into the bright SPARROW 2x10: clean, glassy, with a lifted top.",
     dict(a="AXLE", a_mix=50.0, gate=False, tone=15.0, cab="SPARROW 2x10", output=0.6)),
    ("Treble Lift", "Clean and boost",
     "BRISK blended in at 40 %: the treble booster's bite over the dry guitar; no cabinet.",
     dict(a="BRISK", a_mix=40.0, gate=False, tight=80.0, output=1.0)),
    ("Edge of Break-up", "Crunch",
     "BURR at a low input into the open HEARTH 1x12: warm, clean until you dig in.",
     dict(a="BURR", input=-6.0, a_mix=80.0, gate=False, cab="HEARTH 1x12", output=1.9)),
    ("Valve Crunch", "Crunch",
     "HUSK's tube-style preamp into the TIMBER 2x12: a bright input, a rounded crunch.",
     dict(a="HUSK", mid=1.5, cab="TIMBER 2x12", output=-2.7)),
    ("Amber Grit", "Crunch",
     "ELK's soft asymmetric diodes heard from across the room (LOFT 2x12 ROOM).",
     dict(a="ELK", input=-6.0, a_mix=85.0, tone=-10.0, cab="LOFT 2x12 ROOM", output=2.5)),
    ("Clear Drive", "Overdrive",
     "DRUB: the clean guitar blended with diode clipping, for an amp or cabinet of your own.",
     dict(a="DRUB", tame=9.0, output=-3.0)),
    ("Mid Hump", "Overdrive",
     "DUNE's 720 Hz hump with the mids pushed, into the BASTION 4x12: a singing lead drive.",
     dict(a="DUNE", mid=3.0, shape=0.8, cab="BASTION 4x12", output=-2.0)),
    ("Fat Drive", "Overdrive",
     "HOWL's MOSFET knee and low-mid bump into the smooth VELVET 4x12.",
     dict(a="HOWL", tone=10.0, cab="VELVET 4x12", output=-0.0)),
    ("Bright Bite", "Overdrive",
     "FLUX's LED clipping, open and bright, tamed a little; no cabinet.",
     dict(a="FLUX", input=6.0, tame=7.0, mid=1.0, output=-6.9)),
    ("Tight Rhythm", "High gain",
     "KNAR behind a 140 Hz tight filter into the GANTRY 4x12: hard, fast palm mutes.",
     dict(a="KNAR", input=3.0, tight=140.0, mid=-2.0, shape=1.2, cab="GANTRY 4x12", output=1.2)),
    ("Dark Wall", "High gain",
     "MOSS's rounded rail clipping into the BASTION 4x12: thick, dark and heavy.",
     dict(a="MOSS", input=3.0, tight=90.0, tone=15.0, cab="BASTION 4x12", output=0.2)),
    ("Scooped Chug", "High gain",
     "RUNE's two stages with their deep 600 Hz cut, tightened; for a cabinet of your own.",
     dict(a="RUNE", tight=120.0, tame=6.0, mid=-1.0, output=-3.3)),
    ("Thick Fuzz", "Fuzz",
     "VOLT's two transistors, thick and compressed, into the round BARROW 1x15.",
     dict(a="VOLT", tame=8.0, cab="BARROW 1x15", output=0.2)),
    ("Sustain Lead", "Fuzz",
     "WOMP's three sustaining stages with the mids put back, into the BASTION 4x12's bark.",
     dict(a="WOMP", tight=80.0, tone=10.0, mid=4.0, shape=0.7, cab="BASTION 4x12", output=-3.3)),
    ("Octave Spit", "Fuzz",
     "QUAD's octave-up fuzz, tamed at 6 kHz; no cabinet.",
     dict(a="QUAD", tame=6.0, tight=60.0, output=-3.1)),
    ("Sputter", "Fuzz",
     "YAWP's starved, gated fuzz: notes break up as they die away; no cabinet.",
     dict(a="YAWP", input=-6.0, gate=False, tame=7.0, output=1.8)),
    ("Boost into Drive", "Stacked",
     "AXLE boosting DUNE into the TIMBER 2x12: the classic boost into an overdrive.",
     dict(a="AXLE", b="DUNE", input=-3.0, cab="TIMBER 2x12", output=-2.3)),
    ("Double Drive", "Stacked",
     "DRUB into GRUB: one drive pushing another, tightened, into the GANTRY 4x12.",
     dict(a="DRUB", b="GRUB", tight=100.0, cab="GANTRY 4x12", output=-1.8)),
    ("Treble into Fuzz", "Stacked",
     "BRISK's treble booster into WREN's bright fuzz, tamed at 5 kHz; no cabinet.",
     dict(a="BRISK", b="WREN", a_mix=60.0, tame=5.0, tight=80.0, output=-1.2)),
]

PARAM_ORDER = ["input", "pedalAProfile", "pedalAMix", "pedalABypass", "pedalBProfile", "pedalBMix",
               "pedalBBypass", "highCut", "gateActive", "tight", "tone", "mid", "shape", "output",
               "cabActive", "cabinet", "cabLevel"]
WHOLE_NUMBERS = {"pedalAProfile", "pedalABypass", "pedalBProfile", "pedalBBypass", "gateActive", "cabActive",
                 "cabinet"}


def tool_names(tool, what):
    out = subprocess.run([tool, what], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        index, _, rest = line.strip().partition(" ")
        if index.isdigit():
            # `cabinets` adds a character line after the name, two or more spaces on.
            names.append(rest.strip().split("  ")[0].strip())
    return names


def tame_amount(khz):
    # The knob's corner is 20 kHz - 18 kHz * amount, on steps of 0.01.
    if khz is None:
        return 0.0
    return round((20.0 - khz) / 18.0, 2)


def tame_corner_khz(amount):
    return max(0.02, 20.0 - 18.0 * amount)


def raw_parameters(settings, profiles, cabinets):
    s = dict(DEFAULTS, **settings)
    unknown = set(settings) - set(DEFAULTS)
    if unknown:
        raise SystemExit(f"unknown settings {sorted(unknown)}")
    return {
        "input": s["input"],
        "pedalAProfile": float(profiles.index(s["a"])),
        "pedalAMix": s["a_mix"] / 100.0,
        "pedalABypass": 0.0,
        "pedalBProfile": float(profiles.index(s["b"] or "AXLE")),
        "pedalBMix": s["b_mix"] / 100.0,
        "pedalBBypass": 0.0 if s["b"] else 1.0,
        "highCut": tame_amount(s["tame"]),
        "gateActive": 1.0 if s["gate"] else 0.0,
        "tight": s["tight"] / 1000.0,
        "tone": s["tone"],
        "mid": s["mid"],
        "shape": s["shape"],
        "output": s["output"],
        "cabActive": 1.0 if s["cab"] else 0.0,
        "cabinet": float(cabinets.index(s["cab"] or cabinets[0])),
        "cabLevel": s["cab_level"],
    }


def plain_decimal(v):
    text = f"{v:.4f}".rstrip("0")
    text = text + "0" if text.endswith(".") else text
    return "0.0" if text in ("-0.0", "-0") else text


def preset_xml(name, params):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             f'<GRAVELHORNPRESET format="1" name="{escape(name, {chr(34): "&quot;"})}">',
             "  <PARAMS>"]
    lines += [f'    <PARAM id="{pid}" value="{plain_decimal(params[pid])}"/>' for pid in PARAM_ORDER]
    lines += ["  </PARAMS>", "</GRAVELHORNPRESET>", ""]
    return "\n".join(lines)


def read_preset(path):
    """The parameters as a preset file holds them: what is measured is what the plug-in will load."""
    root = ElementTree.parse(path).getroot()
    if root.tag != "GRAVELHORNPRESET" or root.get("format") != "1":
        raise SystemExit(f"{path}: not a format 1 preset")
    params = {e.get("id"): float(e.get("value")) for e in root.find("PARAMS").findall("PARAM")}
    if sorted(params) != sorted(PARAM_ORDER):
        raise SystemExit(f"{path}: parameters {sorted(set(params) ^ set(PARAM_ORDER))} missing or unknown")
    return root.get("name"), params


def file_name(name):
    slug = "".join(c if c.isalnum() else "-" for c in name.lower())
    return "-".join(filter(None, slug.split("-")))


def read_wav(path):
    rate, x = wavfile.read(path)
    if x.dtype.kind == "i":
        x = x / float(2 ** (8 * x.dtype.itemsize - 1))
    elif x.dtype.kind == "u":
        x = (x - 128.0) / 128.0
    x = np.asarray(x, dtype=np.float64)
    return rate, x.reshape(len(x), -1)


def render(tool, demo, out, params=None, preset=None):
    cmd = [tool, "render", str(demo), str(out)]
    if preset is not None:
        cmd += ["--preset", str(preset)]
    else:
        for pid in PARAM_ORDER:
            # The tool takes choices and switches as whole numbers only.
            value = str(int(params[pid])) if pid in WHOLE_NUMBERS else plain_decimal(params[pid])
            cmd += ["--param", f"{pid}={value}"]
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(cmd[:4])} ... failed:\n{done.stderr.strip()}")
    return read_wav(out)


def db(power):
    return 10.0 * math.log10(max(power, 1e-30))


# Third-octave bands on the base-ten series, 25 Hz to 16 kHz.
BAND_CENTRES = [10.0 ** (n / 10.0) for n in range(14, 43)]
BAND_LABELS = ["25", "31.5", "40", "50", "63", "80", "100", "125", "160", "200", "250", "315", "400",
               "500", "630", "800", "1k", "1.25k", "1.6k", "2k", "2.5k", "3.15k", "4k", "5k", "6.3k",
               "8k", "10k", "12.5k", "16k"]


def spectrum(rate, mono):
    f, p = signal.welch(mono, fs=rate, nperseg=8192, scaling="spectrum")
    return f, p


def band_power(f, p, lo, hi):
    return float(p[(f >= lo) & (f < hi)].sum())


def measure(rate, x, dry_mono):
    mono = x.mean(axis=1)
    power = x ** 2
    frame_power = power.mean(axis=1)
    window = int(0.4 * rate)
    hop = int(0.01 * rate)
    csum = np.concatenate([[0.0], np.cumsum(frame_power)])
    starts = np.arange(0, len(frame_power) - window + 1, hop)
    loudest = (csum[starts + window] - csum[starts]).max() / window
    over = signal.resample_poly(x, 4, 1, axis=0)

    f, p = spectrum(rate, mono)
    audible = (f >= 20) & (f <= 20000)
    total = float(p[audible].sum())
    centroid = float((f[audible] * p[audible]).sum() / total)
    bands = [db(band_power(f, p, c / 2 ** (1 / 6), c * 2 ** (1 / 6))) for c in BAND_CENTRES]

    # The share of the output that no linear filter of the input explains: harmonics, intermodulation,
    # the gate's and the fuzz's chopping. A clean boost leaves almost none; a fuzz makes most of its sound.
    fc, coh = signal.coherence(dry_mono, mono, fs=rate, nperseg=4096)
    _, pyy = signal.welch(mono, fs=rate, nperseg=4096)
    keep = (fc >= 20) & (fc <= 20000)
    added = float((pyy[keep] * (1.0 - coh[keep])).sum() / pyy[keep].sum())

    return dict(
        rms=db(float(frame_power.mean())),
        rms400=db(float(loudest)),
        peak=20.0 * math.log10(max(float(np.abs(x).max()), 1e-15)),
        true_peak=20.0 * math.log10(max(float(np.abs(over).max()), 1e-15)),
        centroid=centroid,
        low=db(band_power(f, p, 20, 100) / total),
        high=db(band_power(f, p, 6000, 20000) / total),
        added=db(added),
        bands=bands,
    )


# What each group's name promises, as measured figures. Thresholds are deliberately loose: they catch a
# preset whose sound contradicts its name, not a matter of taste.
def expectations(group, settings, m, cab_cut):
    problems = []
    if group == "Clean and boost" and m["added"] > -15.0:
        problems.append(f"added content {m['added']:.1f} dB is not clean (limit -15)")
    if group in ("High gain", "Fuzz") and m["added"] < -12.0:
        problems.append(f"added content {m['added']:.1f} dB is too little for {group.lower()} (limit -12)")
    if settings.get("tight", 0.0) >= 100.0 and m["low"] > -20.0:
        problems.append(f"{m['low']:.1f} dB of the energy below 100 Hz is not tight (limit -20)")
    # Only a driven sound has fizz to take away; on a clean one a bright cabinet may add sparkle.
    if cab_cut is not None and m["added"] > -15.0 and cab_cut < 6.0:
        problems.append(f"the cabinet takes only {cab_cut:.1f} dB off above 6 kHz (at least 6)")
    return problems


def describe(m, cab_cut, group):
    if m["added"] < -20:
        character = "almost all linear (clean)"
    elif m["added"] < -12:
        character = "light harmonic content"
    elif m["added"] < -6:
        character = "strong harmonic content"
    else:
        character = "mostly harmonic/intermod content (heavy)"
    parts = [f"added {m['added']:.1f} dB: {character}",
             f"below 100 Hz {m['low']:.1f} dB",
             f"above 6 kHz {m['high']:.1f} dB",
             f"centroid {m['centroid'] / 1000:.2f} kHz"]
    if cab_cut is not None:
        parts.append(f"cabinet takes {cab_cut:.1f} dB off above 6 kHz")
    return "; ".join(parts)


def plot_spectra(results, dry_bands):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(2, 3, figsize=(15, 8), sharex=True, sharey=True)
    for ax, group in zip(axes.flat, GROUPS):
        ax.semilogx(BAND_CENTRES, dry_bands, "k--", linewidth=1, label="DI clip")
        for name, (g, m, _, settings) in results.items():
            if g == group:
                cab = dict(DEFAULTS, **settings)["cab"]
                ax.semilogx(BAND_CENTRES, m["bands"], linewidth=1.5, label=f"{name} ({cab or 'no cab'})")
        ax.set_title(group)
        ax.grid(True, which="both", alpha=0.3)
        ax.set_ylim(-80, -15)
        ax.legend(fontsize=8, loc="lower center")
    for ax in axes[1]:
        ax.set_xlabel("third-octave band, Hz")
    for ax in axes[:, 0]:
        ax.set_ylabel("band level, dBFS")
    fig.suptitle("Factory presets on the demo clip: third-octave band levels")
    fig.tight_layout()
    SPECTRA_PICTURE.parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(SPECTRA_PICTURE, dpi=80)


def write_page_table(index, results):
    if not PRESETS_PAGE.exists():
        return
    page = PRESETS_PAGE.read_text(encoding="utf-8")
    if TABLE_START not in page or TABLE_END not in page:
        raise SystemExit(f"{PRESETS_PAGE} has lost its table markers")
    lines = [TABLE_START]
    for group in GROUPS:
        lines += ["", f"**{group}**", "", "| preset | sounds like | RMS on the demo clip |", "|---|---|---|"]
        lines += [f"| {e['name']} | {e['description']} | {results[e['name']][1]['rms']:.1f} dBFS |"
                  for e in index if e["group"] == group]
    lines += ["", TABLE_END]
    head, rest = page.split(TABLE_START, 1)
    tail = rest.split(TABLE_END, 1)[1]
    PRESETS_PAGE.write_text(head + "\n".join(lines) + tail, encoding="utf-8")


def write_or_compare(path, text, check, failures):
    """Writes a generated file, or with check only says when the committed one differs from it."""
    if not check:
        path.write_text(text, encoding="utf-8")
    elif not path.exists() or path.read_text(encoding="utf-8") != text:
        failures.append(f"{path.relative_to(ROOT)}: not what the table makes (run the script without --check)")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("tool", help="the gravelhorn command-line tool to render with")
    ap.add_argument("--demo", default=str(DEMO), help="the DI clip to render (default: the demo clip)")
    ap.add_argument("--via-preset", action="store_true", help="render with --preset FILE")
    ap.add_argument("--suggest", action="store_true", help="print the output gains that reach the target level")
    ap.add_argument("--write-only", action="store_true", help="write the presets, render nothing")
    ap.add_argument("--check", action="store_true",
                    help="write nothing: check that the committed files are what the table makes and that "
                         "the presets built into the tool (--preset NAME) still meet the rules")
    args = ap.parse_args()
    if args.check and (args.write_only or args.suggest):
        raise SystemExit("--check writes nothing and takes neither --write-only nor --suggest")

    tool = os.path.abspath(args.tool)
    profiles = tool_names(tool, "profiles")
    cabinets = tool_names(tool, "cabinets")

    names = [p[0] for p in PRESETS]
    if len(set(names)) != len(names) or len(set(map(file_name, names))) != len(names):
        raise SystemExit("two presets share a name or a file name")
    if any(p[1] not in GROUPS for p in PRESETS):
        raise SystemExit("a preset's group is not in GROUPS")

    if not args.check:
        PRESET_DIR.mkdir(parents=True, exist_ok=True)
    index = []
    raw = {}
    failures = []
    # Menu order: by group, in the table's order within a group.
    ordered = sorted(PRESETS, key=lambda p: GROUPS.index(p[1]))
    for name, group, description, settings in ordered:
        params = raw_parameters(settings, profiles, cabinets)
        raw[name] = params
        fname = file_name(name) + ".ghpreset"
        index.append(dict(file=fname, name=name, group=group, description=description))
        write_or_compare(PRESET_DIR / fname, preset_xml(name, params), args.check, failures)
    write_or_compare(PRESET_DIR / "presets.json", json.dumps(index, indent=2, ensure_ascii=False) + "\n",
                     args.check, failures)
    if args.write_only:
        return 0

    rate, dry = read_wav(args.demo)
    dry_mono = dry.mean(axis=1)
    results = {}
    with tempfile.TemporaryDirectory(prefix="ghpresets-") as tmp:
        for name, group, description, settings in ordered:
            path = PRESET_DIR / (file_name(name) + ".ghpreset")
            stored_name, params = read_preset(path)
            if stored_name != name or any(abs(params[k] - raw[name][k]) > 1e-9 for k in PARAM_ORDER):
                raise SystemExit(f"{path} does not read back as written")
            out = Path(tmp) / "out.wav"
            if args.check:
                # What ships: the preset built into the tool, found by its name.
                _, x = render(tool, args.demo, out, preset=name)
            elif args.via_preset:
                _, x = render(tool, args.demo, out, preset=path)
            else:
                _, x = render(tool, args.demo, out, params=params)
            m = measure(rate, x, dry_mono)
            cab_cut = None
            if params["cabActive"]:
                # The same preset with the cabinet off: how much of the top it takes away, against the
                # 200 Hz to 2 kHz body so that its level trim does not count.
                _, x_open = render(tool, args.demo, out, params=dict(params, cabActive=0.0))
                f, p_cab = spectrum(rate, x.mean(axis=1))
                _, p_open = spectrum(rate, x_open.mean(axis=1))
                tilt = lambda p: db(band_power(f, p, 6000, 16000)) - db(band_power(f, p, 200, 2000))
                cab_cut = tilt(p_open) - tilt(p_cab)
            results[name] = (group, m, cab_cut, settings)

    median = float(np.median([r[1]["rms"] for r in results.values()]))
    header = ["preset", "group", "output_dB", "rms_dBFS", "rms_vs_median_dB", "loudest_400ms_dBFS",
              "sample_peak_dBFS", "true_peak_4x_dBFS", "centroid_Hz", "measured"]
    rows = ["\t".join(header)]
    dry_bands = measure(rate, dry, dry_mono)["bands"]
    band_rows = ["\t".join(["preset"] + [f"{b}Hz" for b in BAND_LABELS]),
                 "\t".join(["(DI clip)"] + [f"{b:.1f}" for b in dry_bands])]
    for name, (group, m, cab_cut, settings) in results.items():
        problems = expectations(group, settings, m, cab_cut)
        if abs(m["rms"] - median) > LEVEL_WINDOW_DB:
            problems.append(f"RMS {m['rms']:.1f} dBFS is {m['rms'] - median:+.1f} dB off the median")
        if m["peak"] > PEAK_CEILING_DBFS:
            problems.append(f"sample peak {m['peak']:.2f} dBFS is over {PEAK_CEILING_DBFS} dBFS")
        failures += [f"{name}: {p}" for p in problems]
        rows.append("\t".join([name, group, plain_decimal(raw[name]["output"]), f"{m['rms']:.2f}",
                               f"{m['rms'] - median:+.2f}", f"{m['rms400']:.2f}", f"{m['peak']:.2f}",
                               f"{m['true_peak']:.2f}", f"{m['centroid']:.0f}", describe(m, cab_cut, group)]))
        band_rows.append("\t".join([name] + [f"{b:.1f}" for b in m["bands"]]))
        if args.suggest:
            shift = TARGET_RMS_DBFS - m["rms"]
            print(f"{name:20s} output {raw[name]['output'] + shift:+.2f} dB "
                  f"(peak would be {m['peak'] + shift:.2f} dBFS)")
    if not args.check:
        RESULTS_DIR.mkdir(parents=True, exist_ok=True)
        (RESULTS_DIR / "factory-levels.tsv").write_text("\n".join(rows) + "\n", encoding="utf-8")
        (RESULTS_DIR / "factory-bands.tsv").write_text("\n".join(band_rows) + "\n", encoding="utf-8")
        plot_spectra(results, dry_bands)
        write_page_table(index, results)

    spread = [r[1]["rms"] for r in results.values()]
    print(f"{len(results)} presets; RMS median {median:.2f} dBFS, from {min(spread):.2f} to {max(spread):.2f}; "
          f"highest sample peak {max(r[1]['peak'] for r in results.values()):.2f} dBFS")
    for line in failures:
        print("FAIL " + line, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
