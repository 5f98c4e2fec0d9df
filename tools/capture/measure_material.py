"""Compares training materials by what a network learns from them: the ESR on
the held-out generator's phrases (heldout.MEASURE_SEEDS), not on more of the
same material. Each variant fills the current reference's training sections
(phrases, dynamics) differently and keeps everything else (sweeps, noise,
validation). One bank of networks learns every circuit given at once from the
variant's material, for a fixed number of steps with the same random start
and the same batch positions in every variant, so a loaded machine changes
how long it takes, not the answer. The variants run side by side, one
process each. Not part of CI.

    measure_material.py STEPS CIRCUIT[,CIRCUIT...] VARIANT[,VARIANT...] [SEED]

Variants: profiles (guitar.py's playing: the reference's own since version
3, and version 1's), playing (playing.py with its strengths spread evenly),
centred (playing.py with most strengths at everyday DI levels), dark
(playing.py through a pickup's resonant low-pass, attacks up to 7 kHz:
version 2's material, and its validation), mixed and mixed-dark (half
profiles, half playing or dark). All but profiles swell from -42 to -1 dBFS
in the dynamics, as version 2 did.
"""

import json
import multiprocessing
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import measure_circuits  # noqa: E402
from gravelhorn_capture import guitar, heldout, network, playing, reference, training  # noqa: E402


def _swells(seconds):
    """Version 2's dynamics: playing.py's phrases swelling from -42 to -1 dBFS or fading back."""
    rng = np.random.default_rng(13)
    return np.concatenate([playing.swell(rng, seconds / 4) for _ in range(4)])


VARIANTS = ("profiles", "playing", "centred", "dark", "mixed", "mixed-dark")


def variant_reference(name):
    # a pool process may run several variants
    playing.STRENGTH_LAW = "centred" if name == "centred" else "even"
    playing.PICKUP = name in ("dark", "mixed-dark")
    x = reference.make()  # validation takes the settings above
    if name == "profiles":
        return x
    layout = reference.Layout(guitar.FS)
    b, e = layout.span("phrases")
    if name in ("mixed", "mixed-dark"):
        half = (e - b) // 2
        x[b : b + half] = reference.profiles_playing(half / guitar.FS, 1)[:half]
        x[b + half : e] = playing.material((e - b - half) / guitar.FS, 1001)[: e - b - half]
    elif name in ("playing", "centred", "dark"):
        x[b:e] = playing.material((e - b) / guitar.FS, 1001)[: e - b]
    else:
        raise SystemExit(f"unknown variant {name}")
    db, de = layout.span("dynamics")
    x[db:de] = _swells((de - db) / guitar.FS)
    return x


def esr(target, out):
    return float(np.sum((target - out) ** 2) / np.sum(target**2))


def one_variant(v, names, steps, seed):
    torch.set_num_threads(1)
    torch.manual_seed(seed)
    x = variant_reference(v)
    layout = reference.Layout(guitar.FS)
    rf = network.RECEPTIVE_FIELD
    tb, te = layout.training_span()
    vb, ve = layout.span("validation")
    ys = np.stack([measure_circuits.pedal(name, x) for name in names]).astype(np.float32)
    x32 = x.astype(np.float32)
    net = network.PedalBank(len(names), head_scale=1.0, seed=seed, zero_biases=True)
    trainer = training.BankTrainer(net, x32[tb - rf : te], ys[:, tb - rf : te], x32[vb:ve], ys[:, vb:ve],
                                   val_context=x32[vb - rf : vb], seed=seed)
    trainer.level_heads()
    while trainer.step_count < steps:
        trainer.step(trainer.step_count / steps)
        if trainer.step_count % 200 == 0 or trainer.step_count == steps:
            trainer.validate()
    phrases = [heldout.phrase(s, 10.0) for s in heldout.MEASURE_SEEDS]
    lines = []
    for p, name in enumerate(names):
        best = network.PedalBank(1)
        best.load_flat_weights(0, trainer.best[p])
        held = [esr(measure_circuits.pedal(name, ph), training.run_full(best, ph)[0].numpy()) for ph in phrases]
        lines.append({"variant": v, "circuit": name, "steps": steps, "seed": seed,
                      "validation_esr": round(float(trainer.best_esr[p]), 5),
                      "held_out_esr": [round(h, 5) for h in held], "held_out_mean": round(float(np.mean(held)), 5),
                      "cpu_seconds": round(__import__("time").process_time(), 1)})
    return lines


def main():
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__.strip())
        return
    usage = "usage: measure_material.py STEPS CIRCUIT[,CIRCUIT...] VARIANT[,VARIANT...] [SEED]"
    if len(sys.argv) not in (4, 5) or not all(a.isdigit() for a in sys.argv[1:2] + sys.argv[4:]):
        measure_circuits.refuse(usage)
    steps, names, variants = int(sys.argv[1]), sys.argv[2].split(","), sys.argv[3].split(",")
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    if steps < 1:
        measure_circuits.refuse(usage)
    for v in variants:
        if v not in VARIANTS:
            measure_circuits.refuse(f"measure_material.py: unknown variant {v} (one of {', '.join(VARIANTS)})")
    measure_circuits.check_circuits("measure_material.py", names)
    with multiprocessing.get_context("spawn").Pool(len(variants)) as pool:
        for lines in pool.starmap(one_variant, [(v, names, steps, seed) for v in variants]):
            for line in lines:
                print(json.dumps(line), flush=True)


if __name__ == "__main__":
    main()
