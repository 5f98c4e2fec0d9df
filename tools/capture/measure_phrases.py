#!/usr/bin/python3
"""How a capture's printed grade compares with the held-out generator's family at large.

    measure_phrases.py CIRCUIT MODEL.nam

Plays the reference's test part (heldout.test_playing) and sixteen 10 s phrases of the family that
the measurements do not use (seeds 7001 to 7016) through the circuit and the model, and prints one
JSON line: the ESR on the test part, on each phrase, and the phrases' mean. A model of
measure_circuits.py's WORKDIR and the circuit it was trained on; not part of CI (minutes a model).
"""

import json
import os
import sys

import numpy as np
import torch

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "profiles"))

import measure_circuits  # noqa: E402
from gravelhorn_capture import heldout, network, training  # noqa: E402

FAMILY_SEEDS = tuple(range(7001, 7017))


def main():
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    if len(sys.argv) != 3:
        print("usage: measure_phrases.py CIRCUIT MODEL.nam (see --help)", file=sys.stderr)
        return 2
    name, path = sys.argv[1:]
    try:
        with open(path) as f:
            doc = json.load(f)
        net = network.PedalBank(1, channels=doc["config"]["layers"][0]["channels"])
        net.load_flat_weights(0, doc["weights"])
    except (OSError, ValueError, KeyError, IndexError, TypeError) as e:
        print(f"measure_phrases.py: cannot read {path} as a capture's model file: {e}", file=sys.stderr)
        return 2
    if name not in list(measure_circuits.circuits.NAMES) + list(measure_circuits.outside_circuits.PEDALS):
        print(f"measure_phrases.py: no circuit named {name}", file=sys.stderr)
        return 2
    torch.set_num_threads(1)

    def esr(x):
        y = measure_circuits.pedal(name, x)
        return float(np.sum((y - training.run_full(net, x)[0].numpy()) ** 2) / np.sum(y**2))

    phrases = {seed: esr(heldout.phrase(seed, 10.0)) for seed in FAMILY_SEEDS}
    print(json.dumps({"circuit": name, "model": os.path.basename(path), "test_part": esr(heldout.test_playing(20.0)),
                      "family_seeds": phrases, "family_mean": float(np.mean(list(phrases.values())))}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
