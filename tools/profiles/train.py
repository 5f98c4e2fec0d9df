"""Trains the twenty pedal networks at once, as one grouped network.

Every pedal keeps its own best weights: whenever a pedal's validation ESR
improves its snapshot is replaced, and after each validation pass the current
best twenty model files and an ESR table are written to the output folder, so
whatever is best at any moment is usable even if the run is stopped.
"""

import argparse
import json
import math
import os
import time

import numpy as np
import torch

import circuits
import dataset
import model

HERE = os.path.dirname(os.path.abspath(__file__))
WORK = os.path.join(HERE, "work")


def esr(y, yhat):
    """Per-pedal ESR over the last axis and batch: sum((y-yhat)^2) / sum(y^2)."""
    dims = [d for d in range(y.dim()) if d != y.dim() - 2]
    return ((y - yhat) ** 2).sum(dim=dims) / ((y**2).sum(dim=dims) + 1e-9)


def normalised_mse(y, yhat, energy):
    """Per-pedal squared error over the batch divided by the pedal's mean
    square on the whole training set: the ESR of a short window would blow up
    on the silent stretches of the material."""
    dims = [d for d in range(y.dim()) if d != y.dim() - 2]
    return ((y - yhat) ** 2).mean(dim=dims) / energy


@torch.no_grad()
def run_full(net, x, chunk=1 << 16):
    """Runs a whole mono signal through every pedal, starting from silence
    (the engine's prewarm), in chunks that carry their receptive-field past."""
    rf = model.RECEPTIVE_FIELD
    xt = torch.cat([torch.zeros(rf), torch.as_tensor(x, dtype=torch.float32)])
    outs = []
    for s in range(0, len(x), chunk):
        e = min(len(x), s + chunk)
        outs.append(net(xt[s : e + rf].view(1, 1, -1))[0])
    return torch.cat(outs, dim=-1)


def loudness_db(y):
    return float(10 * np.log10(np.mean(np.asarray(y, dtype=np.float64) ** 2) + 1e-20))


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
    ap.add_argument("--eval-every", type=float, default=480, help="seconds between validations")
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
    x_tr = torch.from_numpy(data["x_train"])
    y_tr = torch.from_numpy(data["y_train"][first : last + 1])
    x_va, y_va = data["x_validation"], torch.from_numpy(data["y_validation"][first : last + 1])
    energy = (y_tr**2).mean(dim=-1)
    P = len(names)

    net = model.PedalBank(P, head_scale=1.0, seed=args.seed + first, zero_biases=True)
    if args.resume:
        for p, name in enumerate(names):
            doc = model.read_model_file(os.path.join(args.resume, f"{name}.nam"))
            net.load_flat_weights(p, doc["weights"])
    else:
        # start every pedal at its target's level
        with torch.no_grad():
            s0 = len(x_tr) // 3
            probe = net(x_tr[s0 : s0 + model.RECEPTIVE_FIELD + 48000].view(1, 1, -1))[0]
            target = y_tr[:, s0 + model.RECEPTIVE_FIELD : s0 + model.RECEPTIVE_FIELD + 48000]
            # Level the output to the target by the head weights: the output scale
            # stays fixed, because Adam's absolute step size would throw a small
            # scale around wildly.
            net.head_w.mul_((target.std(dim=-1) / (probe.std(dim=-1) + 1e-9)).view(-1, 1, 1))
            net.head_b.zero_()
    net.scale.requires_grad_(False)
    opt = torch.optim.Adam([p for p in net.parameters() if p.requires_grad], lr=args.lr)
    rf = model.RECEPTIVE_FIELD
    T = args.segment
    rng = np.random.default_rng(args.seed)

    best = [net.flat_weights(p) for p in range(P)]
    best_esr = [math.inf] * P
    best_loudness = [0.0] * P
    # "loudness" is the output level on the whole validation material, played
    # from silence; "gain" is that level minus the material's own level.
    input_db = loudness_db(x_va)
    start = time.time()
    budget = args.minutes * 60
    last_eval = start
    step = 0
    running = None
    while True:
        elapsed = time.time() - start
        frac = min(1.0, elapsed / budget)
        lr = args.lr_end + 0.5 * (args.lr - args.lr_end) * (1 + math.cos(math.pi * frac))
        # Adam's first steps move every weight by about lr at once, which the
        # 23-layer residual stack amplifies; a short ramp keeps it stable.
        lr *= min(1.0, (step + 1) / args.warmup)
        for g in opt.param_groups:
            g["lr"] = lr
        starts = rng.integers(0, len(x_tr) - rf - T, size=args.batch)
        xb = torch.stack([x_tr[s : s + rf + T] for s in starts]).unsqueeze(1)
        yb = torch.stack([y_tr[:, s + rf : s + rf + T] for s in starts])
        yhat = net(xb)
        loss_p = normalised_mse(yb, yhat, energy)
        loss = loss_p.mean()
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(net.parameters(), 1.0)
        opt.step()
        step += 1
        running = loss.item() if running is None else 0.98 * running + 0.02 * loss.item()
        if step % 20 == 0:
            print(f"  step {step} loss {loss.item():.4f} running {running:.4f}", flush=True)
        now = time.time()
        done = now - start >= budget
        if now - last_eval >= args.eval_every or done:
            last_eval = now
            yv = run_full(net, x_va)
            v = esr(y_va, yv).tolist()
            improved = 0
            for p in range(P):
                if v[p] < best_esr[p]:
                    best_esr[p] = v[p]
                    best[p] = net.flat_weights(p)
                    best_loudness[p] = loudness_db(yv[p].numpy())
                    improved += 1
            info = {"step": step, "minutes": round((now - start) / 60, 2), "lr": lr}
            export(names, best, best_loudness, input_db, best_esr, args.out, info)
            med = float(np.median(best_esr))
            print(f"[{(now - start) / 60:6.2f} min] step {step} lr {lr:.2e} train~{running:.4f} "
                  f"val median {med:.4f} max {max(best_esr):.4f} improved {improved}", flush=True)
            print("   " + " ".join(f"{n}:{e:.3f}" for n, e in zip(names, best_esr)), flush=True)
        if done:
            break


if __name__ == "__main__":
    main()
