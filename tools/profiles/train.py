"""Trains the twenty pedal networks at once, as one grouped network.

Every pedal keeps its own best weights: whenever a pedal's validation ESR
improves its snapshot is replaced, and after each validation pass the current
best twenty model files and an ESR table are written to the output folder, so
whatever is best at any moment is usable even if the run is stopped.
"""

import argparse
import json
import os
import time

import numpy as np
import torch

import circuits
from shared import model, training

HERE = os.path.dirname(os.path.abspath(__file__))
WORK = os.path.join(HERE, "work")


def export(names, best, best_loudness, input_db, esr_table, out_dir, step_info):
    """Writes the best weights of every pedal as model files plus the ESR table."""
    os.makedirs(out_dir, exist_ok=True)
    for p, name in enumerate(names):
        loud = best_loudness[p]
        model.write_model_file(os.path.join(out_dir, f"{name}.nam"), best[p].numpy(), loud, loud - input_db)
    with open(os.path.join(out_dir, f"validation_esr_{names[0]}-{names[-1]}.json"), "w") as f:
        json.dump({"info": step_info, "esr": dict(zip(names, esr_table))}, f, indent=1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--minutes", type=float, default=62)
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--lr-end", type=float, default=2e-4)
    ap.add_argument("--warmup", type=int, default=40, help="steps of linear learning-rate ramp")
    ap.add_argument("--segment", type=int, default=16384)
    ap.add_argument("--batch", type=int, default=1)
    ap.add_argument("--eval-every", type=float, default=480, help="processor seconds between validations")
    ap.add_argument("--out", default=os.path.join(WORK, "best"))
    ap.add_argument("--resume", default=None, help="folder of model files to start from")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--pedals", default=None,
                    help="first-last profile indices this process trains (two processes can share the work)")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    data = np.load(os.path.join(WORK, "data.npz"))
    first, last = (0, len(circuits.NAMES) - 1) if args.pedals is None else map(int, args.pedals.split("-"))
    names = circuits.NAMES[first : last + 1]
    x_va = data["x_validation"]
    net = model.PedalBank(len(names), head_scale=1.0, seed=args.seed + first, zero_biases=True)
    trainer = training.BankTrainer(net, data["x_train"], data["y_train"][first : last + 1], x_va,
                                   data["y_validation"][first : last + 1], lr=args.lr, lr_end=args.lr_end,
                                   warmup=args.warmup, segment=args.segment, batch=args.batch, seed=args.seed)
    if args.resume:
        for p, name in enumerate(names):
            doc = model.read_model_file(os.path.join(args.resume, f"{name}.nam"))
            net.load_flat_weights(p, doc["weights"])
    else:
        trainer.level_heads()

    # "loudness" is the output level on the whole validation material, played
    # from silence; "gain" is that level minus the material's own level.
    input_db = training.loudness_db(x_va)
    start = time.time()
    running = None

    def on_step(step, loss, lr):
        nonlocal running
        running = loss if running is None else 0.98 * running + 0.02 * loss
        if step % 20 == 0:
            print(f"  step {step} loss {loss:.4f} running {running:.4f}", flush=True)

    def on_eval(elapsed, esr_now, improved):
        best_esr = trainer.best_esr
        info = {"step": trainer.step_count, "minutes": round(elapsed / 60, 2)}
        export(names, trainer.best, trainer.best_loudness, input_db, best_esr, args.out, info)
        print(f"[{(time.time() - start) / 60:6.2f} min] step {trainer.step_count} train~{running:.4f} "
              f"val median {float(np.median(best_esr)):.4f} max {max(best_esr):.4f} improved {improved}",
              flush=True)
        print("   " + " ".join(f"{n}:{e:.3f}" for n, e in zip(names, best_esr)), flush=True)

    trainer.run(args.minutes * 60, args.eval_every, on_step=on_step, on_eval=on_eval)


if __name__ == "__main__":
    main()
