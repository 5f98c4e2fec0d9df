"""Measures captures of reference circuits standing in for a player's pedal.

For each circuit: the reference signal goes through the circuit with a
latency, a gain and a little noise (the "recording"), gravelhorn-capture
trains on the pair with its default settings (or the given options), and the
resulting model is compared with the circuit on playing that is in no part of
the reference signal: twenty-four 10 s phrases of the held-out generator
(heldout.MEASURE_SEEDS), whose family the tool grades on, and a 20 s phrase
of the built-in profiles' generator (guitar.py). Circuits are those of
tools/profiles/circuits.py and of outside_circuits.py. Not part of CI: each
run takes minutes.

    measure_circuits.py WORKDIR [--material VARIANT] CIRCUIT... [-- extra train options]

--material plays a variant of the training material (measure_material.py's
variants) in the reference signal in place of the tool's own, to measure a
material at the full budget before the tool takes it; the tool trains on
whatever the file holds, as its layout is the same.
"""

import json
import os
import subprocess
import sys
import time

import numpy as np
import soundfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "profiles"))

import circuits  # noqa: E402
import measure_material  # noqa: E402
import outside_circuits  # noqa: E402
from gravelhorn_capture import heldout, network, reference, training  # noqa: E402

TOOL = os.path.join(HERE, "gravelhorn-capture")
LATENCY = 1234
GAIN_DB = -3.0
NOISE = 3e-5


def refuse(text):
    """A bad command line: one line on standard error and status 2, as the capture tool does."""
    print(text, file=sys.stderr)
    sys.exit(2)


CIRCUITS = list(circuits.NAMES) + list(outside_circuits.PEDALS)


def check_circuits(program, names):
    for name in names:
        if name not in CIRCUITS:
            refuse(f"{program}: unknown circuit {name} (one of {', '.join(CIRCUITS)})")


def pedal(name, x):
    run = outside_circuits.run if name in outside_circuits.PEDALS else circuits.run
    return run(name, x) * 10 ** (GAIN_DB / 20)


def main():
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1 :] if "--" in argv else []
    argv = argv[: argv.index("--")] if "--" in argv else argv
    if any(a in ("-h", "--help") for a in argv):
        print(__doc__.strip())
        return
    material = None
    if "--material" in argv:
        at = argv.index("--material")
        if at + 1 >= len(argv) or argv[at + 1] not in measure_material.VARIANTS:
            refuse(f"measure_circuits.py: --material takes one of {', '.join(measure_material.VARIANTS)}")
        material = argv[at + 1]
        del argv[at : at + 2]
    if not argv:
        refuse("usage: measure_circuits.py WORKDIR [--material VARIANT] CIRCUIT... [-- extra train options]")
    work, names = argv[0], argv[1:]
    check_circuits("measure_circuits.py", names)
    os.makedirs(work, exist_ok=True)
    ref = os.path.join(work, "reference.wav")
    wanted = None if material is None else measure_material.variant_reference(material)
    if not os.path.exists(ref):
        if wanted is None:
            subprocess.run([TOOL, "signal", ref], check=True)
        else:
            soundfile.write(ref, wanted, 48000, subtype="FLOAT")
    elif wanted is not None and not np.array_equal(soundfile.read(ref)[0], wanted.astype(np.float32)):
        # a folder's reference is reused between runs; results must not be labelled with another material
        refuse(f"measure_circuits.py: {ref} does not hold the {material} material; use another WORKDIR")
    x, rate = soundfile.read(ref)
    phrases = [heldout.phrase(seed, 10.0) for seed in heldout.MEASURE_SEEDS]
    profiles_phrase = reference.held_out_phrase()
    for name in names:
        rec = os.path.join(work, f"{name}.wav")
        y = pedal(name, x)
        y = np.concatenate([np.zeros(LATENCY), y, np.zeros(rate // 2)])
        y += np.random.default_rng(1).standard_normal(len(y)) * NOISE
        soundfile.write(rec, y, rate, subtype="PCM_24")
        model_path = os.path.join(work, f"{name}.nam")
        began = time.time()
        subprocess.run([TOOL, "train", ref, rec, "-o", model_path, "--quiet"] + extra, check=True)
        wall = time.time() - began
        with open(model_path) as f:
            doc = json.load(f)
        net = network.PedalBank(1, channels=doc["config"]["layers"][0]["channels"])
        net.load_flat_weights(0, doc["weights"])
        # The capture lines the recording up on the sample where the circuit's
        # answer begins, which is the true latency for all but a circuit whose
        # answer starts between two samples or rings ahead of itself; the model
        # plays late (or early) by the difference, and is compared so.
        late = LATENCY - doc["metadata"]["capture"]["latency_samples"]

        def esr(phrase):
            target = pedal(name, phrase)
            target = np.concatenate([np.zeros(max(0, late)), target[max(0, -late) :]])[: len(phrase)]
            target = np.concatenate([target, np.zeros(len(phrase) - len(target))])
            out = training.run_full(net, phrase)[0].numpy()
            return float(np.sum((target - out) ** 2) / np.sum(target**2))

        held_out = [esr(p) for p in phrases]
        load = os.getloadavg()
        line = {"circuit": name, "test_esr": doc["metadata"]["test_esr"],
                "held_out_generator_esr": held_out, "held_out_generator_mean": float(np.mean(held_out)),
                "profiles_phrase_esr": esr(profiles_phrase), "validation_esr": doc["metadata"]["validation_esr"],
                "latency_found": doc["metadata"]["capture"]["latency_samples"], "wall_seconds": round(wall, 1), "training_seconds": doc["metadata"]["capture"]["training_seconds"],
                "training_cpu_seconds": doc["metadata"]["capture"]["training_cpu_seconds"],
                "training_steps": doc["metadata"]["capture"]["training_steps"],
                "load_average": [round(v, 2) for v in load], "options": extra,
                "material": material or f"version {reference.VERSION}"}
        print(json.dumps(line), flush=True)
        with open(os.path.join(work, "results.jsonl"), "a") as f:
            f.write(json.dumps(line) + "\n")


if __name__ == "__main__":
    main()
