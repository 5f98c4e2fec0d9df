#!/usr/bin/python3
"""Times one capture training step (a 16384-sample segment: forward, backward, Adam) through the
compiled passes and through PyTorch's own convolutions, at both network widths, on one core.

    capture_step.py LIBRARY [STEPS]

LIBRARY is the built libgravelhorn-pedal-gradient.so. Prints milliseconds per step (median of five
runs of STEPS steps) and the ratio.
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "capture"))

import numpy as np  # noqa: E402
import torch  # noqa: E402
from gravelhorn_capture import guitar, network, pedal_gradient, training  # noqa: E402


def step_ms(channels, compiled, steps):
    x = guitar.make_split("validation")[: 20 * guitar.FS].astype(np.float32)
    y = np.tanh(4 * x)[None]
    net = network.PedalBank(1, head_scale=1.0, seed=1, zero_biases=True, channels=channels)
    trainer = training.BankTrainer(net, x, y, x[: guitar.FS], y[:, : guitar.FS])
    trainer.level_heads()
    if not compiled:
        # the same step with the library hidden
        net._compiled_passes = None
        available, pedal_gradient.available = pedal_gradient.available, lambda c: False
    try:
        for _ in range(3):
            trainer.step(0.1)
        runs = []
        for _ in range(5):
            began = time.process_time()
            for _ in range(steps):
                trainer.step(0.1)
            runs.append((time.process_time() - began) / steps * 1000)
        return statistics.median(runs)
    finally:
        if not compiled:
            pedal_gradient.available = available


def main():
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__.strip())
        return 0
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and not sys.argv[2].isdigit()):
        print("usage: capture_step.py LIBRARY [STEPS] (see --help)", file=sys.stderr)
        return 2
    os.environ[pedal_gradient.ENVIRONMENT] = sys.argv[1]
    if pedal_gradient.library() is None:
        print(f"capture_step.py: cannot load {sys.argv[1]}", file=sys.stderr)
        return 1
    steps = max(1, int(sys.argv[2])) if len(sys.argv) == 3 else 20
    torch.set_num_threads(1)
    for size, channels in sorted(network.SIZES.items(), key=lambda kv: kv[1]):
        fast = step_ms(channels, True, steps)
        slow = step_ms(channels, False, steps)
        print(f"{size:8s} ({channels} channels): compiled {fast:6.1f} ms/step, PyTorch {slow:6.1f} ms/step, "
              f"{slow / fast:.1f} times faster")
    return 0


if __name__ == "__main__":
    sys.exit(main())
